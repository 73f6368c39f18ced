// Gathering one StatusReport of the machine, and the probes it runs in its fixed order.
#pragma once

#include <cstdint>
#include <string>

#include "config/config.h"
#include "status/machine.h"
#include "status/report.h"

namespace varno::status {

// One report of the real machine (the process-wide seams). Never fails, keeps no state and
// takes no lock: any thread but the Tk thread may call it, several at once. It waits for up
// to a dozen commands and for one DNS look-up bounded by dnsTimeout; the default runCmd kills
// a command after 5 seconds, and all of them together get kGatheringCommandsTimeout.
StatusReport Gather();

// The same gathering through the given seams.
StatusReport Gather(const Machine& m);

// The probes below are the steps of a gathering; they are declared here so that each can
// be driven on its own through replaced seams. `cfg` is null when the configuration did not
// load.

struct Policy {
  std::string role;
  int64_t renewDays = 30;
};

// Loads the configuration on its own; an unloadable file gives the empty role and 30 days.
Policy gatherPolicy(const Machine& m);

// A span of nanoseconds as whole days: its hours in floating point over 24, truncated toward
// zero (23h gives 0, -30h gives -1).
int64_t wholeDays(int64_t nanos);

// The renewal window from a `renew_before` text: whole days, truncated toward zero; 30 when
// the text is empty or no duration.
int64_t renewDaysFrom(const std::string& renewBefore);

// The host name (the recorded one only when the system gives none), machine ID and the
// enrolment record of `stateDir`; the live mesh address wins over the recorded one, and the
// alias, when set, is the display name.
Identity gatherIdentity(const Machine& m, const std::string& role, const NebulaStatus& nebula,
                        const std::string& stateDir);

// The first of meshInterfaces that is up, with its IPv4 address; Service stays empty.
NebulaStatus gatherNebula(const Machine& m);
bool interfaceUp(const Machine& m, const std::string& name);
std::string interfaceIPv4(const Machine& m, const std::string& name);

// "client.crt" and "host.crt" in `tlsDir`.
CertStatus gatherCertsIn(const Machine& m, const std::string& tlsDir);
// Measured against the real clock, not the `now` seam.
CertInfo certInfo(const Machine& m, const std::string& path);

DNSStatus gatherDNS(const Machine& m, const config::Config* cfg, const NebulaStatus& nebula);
TelemetryStatus gatherTelemetry(const Machine& m, const config::Config* cfg);
UpdateStatus gatherUpdate(const Machine& m, const config::Config* cfg, const std::string& stateDir);

AgentStatus gatherAgent(const Machine& m);
WazuhStatus gatherWazuh(const Machine& m);
bool isWazuhInstalled(const Machine& m);
// wazuhControlPath when it exists, else "wazuh-control" on PATH, else "".
std::string findWazuhBin(const Machine& m);
bool keysNonEmpty(const Machine& m);

ReposStatus gatherRepos(const Machine& m);

}  // namespace varno::status
