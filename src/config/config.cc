#include "config/config.h"

#include <yaml-cpp/yaml.h>

#include <functional>
#include <initializer_list>
#include <string_view>
#include <utility>
#include <variant>

#include "base/file.h"
#include "base/text.h"

namespace varno::config {

namespace {

// Thrown only inside this file: a value of the wrong kind for its field.
struct KindError {
  std::string message;
};

[[noreturn]] void wrongKind(const YAML::Node& node, std::string_view key, const char* want) {
  const YAML::Mark mark = node.Mark();
  std::string where;
  if (!mark.is_null()) where = "line " + std::to_string(mark.line + 1) + ": ";
  throw KindError{"config: " + where + "cannot decode " + std::string(key) + ": expected " + want};
}

// A scalar of any kind is taken as its text (so `channel: 1` gives "1"); null leaves it empty.
void decodeText(const YAML::Node& node, std::string_view key, std::string& out) {
  if (node.IsNull()) return;
  if (!node.IsScalar()) wrongKind(node, key, "a text");
  out = node.Scalar();
}

// Present only where the file gives a boolean; null leaves it absent.
void decodeBool(const YAML::Node& node, std::string_view key, std::optional<bool>& out) {
  if (node.IsNull()) return;
  bool value = false;
  if (!node.IsScalar() || !YAML::convert<bool>::decode(node, value)) {
    wrongKind(node, key, "a boolean");
  }
  out = value;
}

// Where the value of one key goes: a text, an optional boolean, or a nested section.
using Section = std::function<void(const YAML::Node&)>;
using Slot = std::variant<std::string*, std::optional<bool>*, Section>;

// Decodes a mapping (null counts as an empty one) into the slots of its keys. Keys that no
// slot names, and keys that are no plain text, are ignored.
void decodeMapping(const YAML::Node& node, std::string_view what,
                   std::initializer_list<std::pair<std::string_view, Slot>> slots) {
  if (node.IsNull()) return;
  if (!node.IsMap()) wrongKind(node, what, "a mapping");
  for (const auto& pair : node) {
    if (!pair.first.IsScalar()) continue;
    const std::string_view key = pair.first.Scalar();
    for (const auto& [name, slot] : slots) {
      if (name != key) continue;
      if (auto* text = std::get_if<std::string*>(&slot)) {
        decodeText(pair.second, key, **text);
      } else if (auto* flag = std::get_if<std::optional<bool>*>(&slot)) {
        decodeBool(pair.second, key, **flag);
      } else {
        std::get<Section>(slot)(pair.second);
      }
      break;
    }
  }
}

// The file's layout: the top-level keys and the four sections' keys.
void decodeConfig(const YAML::Node& root, Config& c) {
  Rotation& r = c.Rotation;
  Update& u = c.Update;
  Telemetry& t = c.Telemetry;
  Trust& tr = c.Trust;
  decodeMapping(
      root, "the document",
      {
          {"provision_url", &c.ProvisionURL},
          {"role", &c.Role},
          {"state_dir", &c.StateDir},
          {"tls_dir", &c.TLSDir},
          {"nebula_dir", &c.NebulaDir},
          {"manage_nebula", &c.ManageNebula},
          {"nebula_iface", &c.NebulaIface},
          {"coredns_ip", &c.CoreDNSIP},
          {"nebula_service", &c.NebulaService},
          {"rotation", Section([&](const YAML::Node& n) {
             decodeMapping(n, "rotation",
                           {{"interval", &r.Interval}, {"renew_before", &r.RenewBefore}});
           })},
          {"update", Section([&](const YAML::Node& n) {
             decodeMapping(
                 n, "update",
                 {{"enabled", &u.Enabled}, {"channel", &u.Channel}, {"interval", &u.Interval}});
           })},
          {"telemetry", Section([&](const YAML::Node& n) {
             decodeMapping(n, "telemetry",
                           {{"enabled", &t.Enabled},
                            {"level", &t.Level},
                            {"prometheus_remote_write", &t.PrometheusRemoteWrite},
                            {"loki_push", &t.LokiPush},
                            {"journal_max_age", &t.JournalMaxAge},
                            {"wazuh_self_metrics_path", &t.WazuhSelfMetricsPath},
                            {"nebula_self_metrics_path", &t.NebulaSelfMetricsPath}});
           })},
          {"trust", Section([&](const YAML::Node& n) {
             decodeMapping(n, "trust",
                           {{"enabled", &tr.Enabled},
                            {"manage_dns", &tr.ManageDNS},
                            {"dns_probe", &tr.DNSProbe}});
           })},
      });
}

base::Result<void> validate(const Config& c) {
  if (c.Role.empty()) return base::fail("config: role is required");
  for (const char* role : kValidRoles) {
    if (c.Role == role) return {};
  }
  std::string list = "[";
  for (const char* role : kValidRoles) {
    if (list.size() > 1) list += ' ';
    list += role;
  }
  list += ']';
  return base::fail("config: invalid role " + base::quoteLiteral(c.Role) + ", must be one of " +
                    list);
}

}  // namespace

base::Result<Config> Load(const std::string& path) {
  auto content = base::readFile(path);
  if (!content) return std::unexpected(content.error());

  Config c;
  try {
    decodeConfig(YAML::Load(*content), c);
  } catch (const KindError& e) {
    return base::fail(e.message);
  } catch (const std::exception& e) {  // yaml-cpp's own errors included
    return base::fail(std::string("config: ") + e.what());
  }

  if (auto ok = validate(c); !ok) return std::unexpected(ok.error());
  return c;
}

}  // namespace varno::config
