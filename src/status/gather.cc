/*
 * Builds one StatusReport from the machine seams and ends by diagnosing it. Gather sets one
 * deadline for all the commands of this gathering. It then loads the configuration and uses it to
 * pick the TLS and state directories, unless the seams were replaced. The probes run in a fixed
 * order: Nebula runs before identity and DNS, which both read its result. The configuration is
 * loaded a second time inside gatherPolicy for the role and renewal window. Diagnose runs last, on
 * the finished report.
 */
#include "status/gather.h"

#include <chrono>
#include <optional>
#include <utility>

#include "base/duration.h"
#include "base/text.h"
#include "status/diagnose.h"
#include "status/last_run.h"
#include "telemetry/identity.h"

namespace varno::status {

// Worked example: "47h59m" gives 47 whole hours plus 59/60 of an hour, 47.98 hours, 1.999 days,
// truncated to 1. The cast truncates toward zero, so negative spans round up.
int64_t wholeDays(int64_t nanos) {
  // Whole hours plus the rest as a fraction: exact for every hour count a 64-bit span holds.
  int64_t wholeHours = nanos / base::kNanosPerHour;
  int64_t rest = nanos % base::kNanosPerHour;
  double hours = static_cast<double>(wholeHours) + static_cast<double>(rest) / base::kNanosPerHour;
  return static_cast<int64_t>(hours / 24);
}

// Empty text and text that does not parse as a duration both give 30. Otherwise the parsed span is
// cut to whole days, so "36h" gives 1 and "12h" gives 0.
int64_t renewDaysFrom(const std::string& renewBefore) {
  if (renewBefore.empty()) return 30;
  auto nanos = base::parseDuration(renewBefore);
  if (!nanos) return 30;
  return wholeDays(*nanos);
}

// An unloadable configuration gives a default Policy, with an empty role and 30 days, rather than
// an error.
Policy gatherPolicy(const Machine& m) {
  auto cfg = config::Load(m.configPath);
  if (!cfg) return Policy{};
  return Policy{cfg->Role, renewDaysFrom(cfg->Rotation.RenewBefore)};
}

// Order matters. The system host name comes first and the recorded one only fills a gap. The live
// mesh address overwrites the recorded one. The display name is picked last, once the alias is
// known.
Identity gatherIdentity(const Machine& m, const std::string& role, const NebulaStatus& nebula,
                        const std::string& stateDir) {
  Identity id;
  id.Role = role;
  id.Version = m.agentVersion;
  if (auto host = m.hostName()) id.Hostname = *host;
  if (auto mid = m.readFile(m.machineIDPath)) id.MachineID = base::trim(*mid);
  if (auto rec = telemetry::LoadIdentity(stateDir)) {
    id.Alias = rec->Alias;
    id.Owner = rec->Owner;
    id.Tenant = rec->Tenant;
    id.MeshIP = rec->NebulaIP;
    if (id.Hostname.empty()) id.Hostname = rec->Host;
  }
  if (!nebula.IP.empty()) id.MeshIP = nebula.IP;
  id.DisplayName = id.Alias.empty() ? id.Hostname : id.Alias;
  return id;
}

StatusReport Gather() { return Gather(machine()); }

StatusReport Gather(const Machine& m) {
  // Created before any probe, so every command this gathering starts counts against the same
  // deadline.
  GatheringCommands commands(std::chrono::steady_clock::now() + kGatheringCommandsTimeout);
  std::optional<config::Config> cfg;
  if (auto loaded = config::Load(m.configPath)) cfg = std::move(*loaded);
  // The probes take a pointer; null tells them the configuration did not load.
  const config::Config* cfgp = cfg ? &*cfg : nullptr;

  Policy policy = gatherPolicy(m);

  // The file may move the directories only while the seams still hold the built-in values.
  std::string tlsDir = m.tlsDir;
  std::string stateDir = m.stateDir;
  if (cfg) {
    // The file's directory is used only while the seam still holds the built-in value. A replaced
    // seam, as in the tests, always wins.
    if (!cfg->TLSDir.empty() && m.tlsDir == kDefaultTLSDir) tlsDir = cfg->TLSDir;
    if (!cfg->StateDir.empty() && m.stateDir == kDefaultStateDir) stateDir = cfg->StateDir;
  }

  StatusReport r;
  r.GeneratedAt = m.now();
  r.Nebula = gatherNebula(m);
  r.Certs = gatherCertsIn(m, tlsDir);
  r.Wazuh = gatherWazuh(m);
  r.Agent = gatherAgent(m);
  r.Repos = gatherRepos(m);
  r.Role = policy.role;
  r.RenewDays = policy.renewDays;
  // Enrolment means a client certificate file exists. An expired one still counts as enrolled.
  r.Enrolled = !r.Certs.Client.Absent;
  if (cfg) {
    // The unit name comes from the configuration alone. An explicit nebula_service wins; otherwise
    // one is derived from nebula_iface; otherwise it stays empty.
    r.Nebula.Service = cfg->NebulaService;
    if (r.Nebula.Service.empty() && !cfg->NebulaIface.empty()) {
      r.Nebula.Service = "nebula-" + cfg->NebulaIface + ".service";
    }
  }
  // Runs after gatherNebula and the unit lookup, so the live mesh address can win over the
  // recorded one.
  r.Identity = gatherIdentity(m, policy.role, r.Nebula, stateDir);
  r.DNS = gatherDNS(m, cfgp, r.Nebula);
  r.Telemetry = gatherTelemetry(m, cfgp);
  r.Update = gatherUpdate(m, cfgp, stateDir);
  // A missing or unreadable record leaves LastRun empty, so no last_run or staleness problems
  // arise.
  if (auto run = LoadLastRun(m, stateDir)) r.LastRun = std::move(*run);
  // Runs last, because the diagnosis reads every field filled in above.
  r.Problems = Diagnose(r);
  return r;
}

}  // namespace varno::status
