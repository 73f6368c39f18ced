// The mesh interface probe: "ip link show" output (or, without ip, the operstate file) and
// the interface's addresses, all from the input.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "status/gather.h"
#include "status/test_machine.h"

using namespace varno;

// FuzzedDataProvider cuts the input, for each interface, into: ip's output, whether ip fails, the
// operstate text, and up to three addresses.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  status::testing::FakeMachine machine;
  // Half the inputs put ip on the path, so both the ip reading and the operstate fallback get
  // inputs.
  if (in.ConsumeBool()) machine.onPath["ip"] = "/usr/sbin/ip";
  for (const std::string& name : machine.m.meshInterfaces) {
    const std::string line = "ip link show " + name;
    machine.commands[line] = in.ConsumeRandomLengthString();
    if (in.ConsumeBool()) machine.failing.insert(line);
    machine.files["/sys/class/net/" + name + "/operstate"] = in.ConsumeRandomLengthString();
    std::vector<status::IfaceAddr> addrs(in.ConsumeIntegralInRange(0, 3));
    for (status::IfaceAddr& a : addrs) {
      // An address takes 16 or 4 bytes but gets fewer once the input runs out. prefixLen ranges
      // from -1 to 128, so the probe also sees malformed addresses and prefixes.
      a.ip = in.ConsumeBytes<uint8_t>(in.ConsumeBool() ? 16 : 4);
      a.prefixLen = in.ConsumeIntegralInRange(-1, 128);
    }
    machine.interfaces[name] = std::move(addrs);
  }

  status::StatusReport report;
  report.Enrolled = true;
  report.Nebula = status::gatherNebula(machine.m);
  const auto& names = machine.m.meshInterfaces;
  // An empty name, or one not in meshInterfaces, counts as not found, so it is allowed only when
  // the mesh is down.
  fuzz::require(report.Nebula.Up ==
                    (std::find(names.begin(), names.end(), report.Nebula.Interface) != names.end()),
                "an interface is named exactly when one is up");
  fuzz::finishReport(report);
  return 0;
}
