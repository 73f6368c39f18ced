// The agent's configuration file record, its loading and its effective values.
#pragma once

#include <optional>
#include <string>

#include "base/error.h"

namespace varno::config {

struct Rotation {
  std::string Interval;
  std::string RenewBefore;
};

struct Update {
  std::optional<bool> Enabled;
  std::string Channel;
  std::string Interval;
};

struct Telemetry {
  std::optional<bool> Enabled;
  std::string Level;
  std::string PrometheusRemoteWrite;
  std::string LokiPush;
  std::string JournalMaxAge;
  std::string WazuhSelfMetricsPath;
  std::string NebulaSelfMetricsPath;
};

struct Trust {
  std::optional<bool> Enabled;
  std::optional<bool> ManageDNS;
  std::string DNSProbe;
};

struct Config {
  std::string ProvisionURL;
  std::string Role;
  std::string StateDir;
  std::string TLSDir;
  std::string NebulaDir;
  std::optional<bool> ManageNebula;
  std::string NebulaIface;
  std::string CoreDNSIP;
  std::string NebulaService;
  config::Rotation Rotation;
  config::Update Update;
  config::Telemetry Telemetry;
  config::Trust Trust;

  // Effective values: environment variable (read at every call), then file, then default.
  bool ManageNebulaEffective() const;
  bool UpdateEnabledEffective() const;
  bool TrustEnabledEffective() const;
  bool ManageDNSEffective() const;
  std::string TelemetryLevelEffective() const;
  std::string UpdateChannel() const;
  std::string DNSProbeName() const;
};

// Reads, decodes and validates the file; read and decoder errors are passed on unchanged.
base::Result<Config> Load(const std::string& path);

// "off", "metrics", "system", "full", in order of increasing scope.
inline constexpr const char* kTelemetryLevels[] = {"off", "metrics", "system", "full"};

// "server", "cabinet", "laptop", "dev".
inline constexpr const char* kValidRoles[] = {"server", "cabinet", "laptop", "dev"};

}  // namespace varno::config
