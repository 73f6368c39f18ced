/*
 * Finds the first mesh interface that is up and its IPv4 address, only through the Machine seams.
 * gatherNebula walks m.meshInterfaces in order, stops at the first one interfaceUp accepts, then
 * asks interfaceIPv4 for its address. interfaceUp reads the flag list of `ip link show` and falls
 * back to the sysfs operstate file only when ip is not on the path.
 */
#include <string>
#include <string_view>

#include "base/text.h"
#include "status/gather.h"

namespace varno::status {

namespace {

// The flag UP inside ip's angle-bracketed flag list: "[<,]UP[,>]". LOWER_UP alone is no match.
bool hasUpFlag(std::string_view out) {
  // Every occurrence is checked: in "<NOARP,LOWER_UP,UP>" the first hit follows '_' and is
  // skipped, and the second sits between ',' and '>' and matches.
  for (size_t i = out.find("UP"); i != std::string_view::npos; i = out.find("UP", i + 1)) {
    // A hit at the very start has no character before it, and one ending the text has none after,
    // so neither can be bracketed.
    if (i == 0 || i + 2 >= out.size()) continue;
    char before = out[i - 1];
    char after = out[i + 2];
    if ((before == '<' || before == ',') && (after == ',' || after == '>')) return true;
  }
  return false;
}

}  // namespace

bool interfaceUp(const Machine& m, const std::string& name) {
  if (!m.lookPath("ip")) {
    auto state = m.readFile("/sys/class/net/" + name + "/operstate");
    // Tunnel devices usually read "unknown"; only an explicit "down" is down.
    return state && base::trim(*state) != "down";
  }
  // A failing ip counts as down whatever it printed, and operstate is then not read.
  auto out = m.runCmd("ip", {"link", "show", name});
  return out && hasUpFlag(*out);
}

std::string interfaceIPv4(const Machine& m, const std::string& name) {
  auto addrs = m.ifaceAddrs(name);
  if (!addrs) return "";
  for (const IfaceAddr& a : *addrs) {
    const uint8_t* v4 = nullptr;
    if (a.ip.size() == 4) {
      v4 = a.ip.data();
    } else if (a.ip.size() == 16) {
      // An IPv4-mapped IPv6 address (ten zero bytes, then 0xff 0xff) gives its last four bytes;
      // any other 16-byte address is skipped.
      bool mapped = a.ip[10] == 0xff && a.ip[11] == 0xff;
      for (int i = 0; i < 10 && mapped; ++i) mapped = a.ip[i] == 0;
      if (mapped) v4 = a.ip.data() + 12;
    }
    if (v4 != nullptr) {
      return std::to_string(v4[0]) + "." + std::to_string(v4[1]) + "." + std::to_string(v4[2]) +
             "." + std::to_string(v4[3]);
    }
  }
  return "";
}

NebulaStatus gatherNebula(const Machine& m) {
  for (const std::string& name : m.meshInterfaces) {
    if (interfaceUp(m, name)) {
      NebulaStatus s;
      s.Up = true;
      s.Interface = name;
      s.IP = interfaceIPv4(m, name);
      return s;
    }
  }
  return NebulaStatus{};
}

}  // namespace varno::status
