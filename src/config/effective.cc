// Which value of a setting is in force: environment variable, then file, then built-in default.
#include <cstdlib>
#include <optional>
#include <string_view>

#include "base/fleet.h"
#include "base/text.h"
#include "config/config.h"

namespace varno::config {

namespace {

// Unset and empty are the same.
std::string_view env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string_view(v) : std::string_view();
}

// Only these exact spellings: an operator's "yes" or " 1" must not silently switch anything.
std::optional<bool> parseBool(std::string_view s) {
  for (std::string_view t : {"1", "t", "T", "TRUE", "true", "True"}) {
    if (s == t) return true;
  }
  for (std::string_view f : {"0", "f", "F", "FALSE", "false", "False"}) {
    if (s == f) return false;
  }
  return std::nullopt;
}

bool effectiveBool(const char* var, const std::optional<bool>& file) {
  if (auto v = parseBool(env(var))) return *v;
  if (file) return *file;
  return true;
}

// The level words are plain ASCII, so ASCII lower-casing finds every spelling that matters.
std::string normalizeLevel(std::string_view text) {
  std::string s = base::trim(text);
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  for (const char* level : kTelemetryLevels) {
    if (s == level) return s;
  }
  return "";
}

std::string telemetryRoleDefault(const std::string& role) {
  return role == "server" ? "full" : "metrics";
}

}  // namespace

bool Config::ManageNebulaEffective() const {
  return effectiveBool("VARNO_MANAGE_NEBULA", ManageNebula);
}

bool Config::UpdateEnabledEffective() const {
  return effectiveBool("VARNO_UPDATE_ENABLED", Update.Enabled);
}

bool Config::TrustEnabledEffective() const {
  return effectiveBool("VARNO_TRUST_ENABLED", Trust.Enabled);
}

bool Config::ManageDNSEffective() const {
  return effectiveBool("VARNO_TRUST_MANAGE_DNS", Trust.ManageDNS);
}

std::string Config::TelemetryLevelEffective() const {
  if (auto level = normalizeLevel(env("VARNO_TELEMETRY_LEVEL")); !level.empty()) return level;
  if (auto level = normalizeLevel(Telemetry.Level); !level.empty()) return level;
  if (!Telemetry.Enabled.value_or(false)) return "off";
  return telemetryRoleDefault(Role);
}

std::string Config::UpdateChannel() const {
  return Update.Channel.empty() ? "stable" : Update.Channel;
}

std::string Config::DNSProbeName() const {
  return Trust.DNSProbe.empty() ? std::string(base::kFleetDomain) : Trust.DNSProbe;
}

}  // namespace varno::config
