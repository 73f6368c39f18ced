#include "config/config.h"

#include <yaml-cpp/yaml.h>

#include <string_view>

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

// Calls `field(key, value)` for every pair of a mapping; null is an empty mapping.
template <class F>
void eachPair(const YAML::Node& node, std::string_view key, F&& field) {
  if (node.IsNull()) return;
  if (!node.IsMap()) wrongKind(node, key, "a mapping");
  for (const auto& pair : node) {
    // A key that is not a plain text can never name a field.
    if (!pair.first.IsScalar()) continue;
    field(std::string_view(pair.first.Scalar()), pair.second);
  }
}

void decodeRotation(const YAML::Node& node, Rotation& r) {
  eachPair(node, "rotation", [&](std::string_view k, const YAML::Node& v) {
    if (k == "interval")
      decodeText(v, k, r.Interval);
    else if (k == "renew_before")
      decodeText(v, k, r.RenewBefore);
  });
}

void decodeUpdate(const YAML::Node& node, Update& u) {
  eachPair(node, "update", [&](std::string_view k, const YAML::Node& v) {
    if (k == "enabled")
      decodeBool(v, k, u.Enabled);
    else if (k == "channel")
      decodeText(v, k, u.Channel);
    else if (k == "interval")
      decodeText(v, k, u.Interval);
  });
}

void decodeTelemetry(const YAML::Node& node, Telemetry& t) {
  eachPair(node, "telemetry", [&](std::string_view k, const YAML::Node& v) {
    if (k == "enabled")
      decodeBool(v, k, t.Enabled);
    else if (k == "level")
      decodeText(v, k, t.Level);
    else if (k == "prometheus_remote_write")
      decodeText(v, k, t.PrometheusRemoteWrite);
    else if (k == "loki_push")
      decodeText(v, k, t.LokiPush);
    else if (k == "journal_max_age")
      decodeText(v, k, t.JournalMaxAge);
    else if (k == "wazuh_self_metrics_path")
      decodeText(v, k, t.WazuhSelfMetricsPath);
    else if (k == "nebula_self_metrics_path")
      decodeText(v, k, t.NebulaSelfMetricsPath);
  });
}

void decodeTrust(const YAML::Node& node, Trust& t) {
  eachPair(node, "trust", [&](std::string_view k, const YAML::Node& v) {
    if (k == "enabled")
      decodeBool(v, k, t.Enabled);
    else if (k == "manage_dns")
      decodeBool(v, k, t.ManageDNS);
    else if (k == "dns_probe")
      decodeText(v, k, t.DNSProbe);
  });
}

void decodeConfig(const YAML::Node& root, Config& c) {
  eachPair(root, "the document", [&](std::string_view k, const YAML::Node& v) {
    if (k == "provision_url")
      decodeText(v, k, c.ProvisionURL);
    else if (k == "role")
      decodeText(v, k, c.Role);
    else if (k == "state_dir")
      decodeText(v, k, c.StateDir);
    else if (k == "tls_dir")
      decodeText(v, k, c.TLSDir);
    else if (k == "nebula_dir")
      decodeText(v, k, c.NebulaDir);
    else if (k == "manage_nebula")
      decodeBool(v, k, c.ManageNebula);
    else if (k == "nebula_iface")
      decodeText(v, k, c.NebulaIface);
    else if (k == "coredns_ip")
      decodeText(v, k, c.CoreDNSIP);
    else if (k == "nebula_service")
      decodeText(v, k, c.NebulaService);
    else if (k == "rotation")
      decodeRotation(v, c.Rotation);
    else if (k == "update")
      decodeUpdate(v, c.Update);
    else if (k == "telemetry")
      decodeTelemetry(v, c.Telemetry);
    else if (k == "trust")
      decodeTrust(v, c.Trust);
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
  } catch (const YAML::Exception& e) {
    return base::fail(std::string("config: ") + e.what());
  } catch (const std::exception& e) {
    return base::fail(std::string("config: ") + e.what());
  }

  if (auto ok = validate(c); !ok) return std::unexpected(ok.error());
  return c;
}

}  // namespace varno::config
