// The status report: one read-only snapshot of the machine, and its compact JSON.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/time.h"

namespace varno::status {

struct Identity {
  std::string Hostname;
  std::string Alias;
  std::string DisplayName;
  std::string MachineID;
  std::string Role;
  std::string Owner;
  std::string Tenant;
  std::string Version;
  std::string MeshIP;
};

struct NebulaStatus {
  bool Up = false;
  std::string Interface;
  std::string IP;
  std::string Service;
};

struct DNSStatus {
  std::string Probe;
  bool Checked = false;
  bool Healthy = false;
  std::string Error;
  bool ResolvedMissing = false;
};

struct CertInfo {
  bool Valid = false;
  bool Absent = false;
  int64_t DaysRemaining = 0;
  std::string NotAfter;
};

struct CertStatus {
  CertInfo Client;
  CertInfo Host;
};

struct WazuhStatus {
  bool Installed = false;
  bool Connected = false;
};

struct AgentStatus {
  bool Active = false;
  bool Enabled = false;
};

struct ReposStatus {
  bool Pacman = false;
  bool Npmrc = false;
  bool Docker = false;
  std::string AptConflictPath;
  std::string AptConflictKeyring;
};

struct TelemetryStatus {
  std::string Level;
  bool EndpointsSet = false;
  bool AlloyActive = false;
};

struct UpdateStatus {
  bool Enabled = false;
  std::string Channel;
  int64_t Epoch = 0;
  bool TimerActive = false;
  bool TimerEnabled = false;
  std::string LastTrigger;
};

struct Step {
  std::string Name;
  std::string Result;
  std::string Detail;
};

struct LastRun {
  base::Time At;
  std::string Version;
  // Absent when the file holds no step list (written as null).
  std::optional<std::vector<Step>> Steps;

  // Copies of the steps whose Result is exactly "fail", in order.
  std::vector<Step> Failed() const;
};

struct Problem {
  std::string Severity;  // "fail" or "warn"
  std::string Code;
  std::string Title;
  std::string Detail;
  std::string Action;
  std::string ActionID;
  std::string Command;
};

struct StatusReport {
  std::string Role;
  int64_t RenewDays = 0;
  base::Time GeneratedAt;
  bool Enrolled = false;
  status::Identity Identity;
  NebulaStatus Nebula;
  DNSStatus DNS;
  CertStatus Certs;
  WazuhStatus Wazuh;
  AgentStatus Agent;
  ReposStatus Repos;
  TelemetryStatus Telemetry;
  UpdateStatus Update;
  std::optional<status::LastRun> LastRun;
  std::vector<Problem> Problems;

  // Compact JSON; never fails: an unencodable time stamp gives {"error":"..."}.
  std::string JSON() const;
};

}  // namespace varno::status
