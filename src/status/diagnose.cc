/*
 * Turns a StatusReport into a list of Problems, each carrying a severity, a code, a title, a
 * detail text, an action label and ID, and a shell command. Diagnose returns only the join problem
 * when the machine is not enrolled; otherwise four checks append to one vector in order,
 * certificates, network, services and the last run, and the list is then stable-sorted so fail
 * comes first, then warn, then info, each keeping the check order. renewDaysOr and expiresIn are
 * shared helpers for the renewal window and its wording.
 */
#include "status/diagnose.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>

#include "base/duration.h"
#include "base/fleet.h"
#include "base/text.h"
#include "base/time.h"
#include "wazuh/role.h"

namespace varno::status {

namespace {

// A last run older than this, while the agent runs, means its loop no longer finishes.
constexpr int64_t kStaleNanos = 13 * base::kNanosPerHour;

// The command every certificate problem offers.
constexpr const char* kRotate = "sudo varno rotate";

// The arguments are passed to Problem's brace initializer in this order.
Problem problem(std::string severity, std::string code, std::string title, std::string detail,
                std::string action, std::string actionID, std::string command) {
  return Problem{std::move(severity), std::move(code),     std::move(title),  std::move(detail),
                 std::move(action),   std::move(actionID), std::move(command)};
}

// fail and any unknown severity weigh 0 and sort first; warn weighs 1, info 2.
int severityWeight(const std::string& severity) {
  if (severity == "warn") return 1;
  if (severity == "info") return 2;
  return 0;
}

// "2006-01-02 15:04" in the time stamp's own offset.
std::string minuteText(const base::Time& t) {
  const base::Civil c = base::civil(t);
  std::string year;
  int64_t y = c.year;
  // Negative years get a minus sign and their magnitude is padded, so year -5 prints as -0005.
  if (y < 0) {
    year = "-";
    y = -y;
  }
  char digits[32];
  std::snprintf(digits, sizeof digits, "%04lld", static_cast<long long>(y));
  year += digits;
  char rest[32];
  std::snprintf(rest, sizeof rest, "-%02d-%02d %02d:%02d", c.month, c.day, c.hour, c.minute);
  return year + rest;
}

// Moves the conflicting source aside under a .disabled-by-varno name, then refreshes apt; both
// paths are shell-quoted because they come from the report.
std::string aptMoveCommand(const std::string& path) {
  return "sudo mv " + base::shq(path) + " " + base::shq(path + ".disabled-by-varno") +
         " && sudo apt-get update";
}

void diagnoseCerts(const StatusReport& r, std::vector<Problem>& out) {
  // A certificate with DaysRemaining at or below this window gets a renewal warning; with a window
  // of 30, 30 days left warns and 31 does not.
  const int64_t window = renewDaysOr(r.RenewDays);
  const CertInfo& client = r.Certs.Client;
  // An absent client certificate also has Valid false, so it is reported here as expired.
  if (!client.Valid) {
    out.push_back(problem("fail", "client_cert_expired", "This machine lost its fleet identity",
                          "The client certificate expired and cannot renew itself. An admin has "
                          "to reissue it on the lighthouse; send them your machine ID.",
                          "Copy machine ID", "copy-machine-id", ""));
  } else if (client.DaysRemaining <= window) {
    out.push_back(problem("warn", "client_cert_renew",
                          "Client certificate " + expiresIn(client.DaysRemaining),
                          "It renews automatically on the agent's next loop; you can rotate now.",
                          "Rotate now", "rotate", kRotate));
  }

  // The laptop role skips the host certificate checks.
  if (r.Role == "laptop") return;
  const CertInfo& host = r.Certs.Host;
  // Absent is tested first because an absent host certificate is also not Valid.
  if (host.Absent) {
    out.push_back(problem("warn", "host_cert_missing", "No host certificate on this machine",
                          "Servers and cabinets serve TLS with it. The agent requests one on its "
                          "next loop.",
                          "Rotate now", "rotate", kRotate));
  } else if (!host.Valid) {
    out.push_back(problem("fail", "host_cert_expired", "Host certificate has expired",
                          "Services on this machine present an expired certificate.", "Rotate now",
                          "rotate", kRotate));
  } else if (host.DaysRemaining <= window) {
    out.push_back(problem(
        "warn", "host_cert_renew", "Host certificate " + expiresIn(host.DaysRemaining),
        "It renews automatically on the agent's next loop.", "Rotate now", "rotate", kRotate));
  }
}

void diagnoseNetwork(const StatusReport& r, std::vector<Problem>& out) {
  const std::string domain(base::kFleetDomain);
  // With the mesh down, DNS results are not reported; the restart uses the configured unit or
  // nebula-varno.service.
  if (!r.Nebula.Up) {
    const std::string unit = r.Nebula.Service.empty() ? "nebula-varno.service" : r.Nebula.Service;
    out.push_back(
        problem("fail", "mesh_down", "The mesh is down",
                "No Nebula interface is up, so nothing on " + domain + " is reachable from here.",
                "", "", "sudo systemctl restart " + unit));
    return;
  }
  // No DNS problem when the lookup was skipped or succeeded.
  if (!r.DNS.Checked || r.DNS.Healthy) return;
  // A missing resolver explains the failure, so it replaces the generic DNS warning.
  if (r.DNS.ResolvedMissing) {
    out.push_back(problem(
        "warn", "resolved_missing", "systemd-resolved isn't installed",
        "Fleet names (*." + domain +
            ") can't resolve here: the agent routes them through systemd-resolved, which this "
            "host doesn't have. Install it (`sudo apt-get install systemd-resolved`; on Debian 12 "
            "it takes over /etc/resolv.conf) or stop managing DNS on this host (`sudo varno "
            "config set trust.manage_dns=false`).",
        "Settings", "settings", ""));
  } else {
    out.push_back(problem("warn", "dns_unhealthy", r.DNS.Probe + " doesn't resolve",
                          "The mesh is up but fleet names don't resolve. The agent repairs the "
                          "resolver on its next loop.",
                          "", "", "sudo systemctl restart varno-resolved.service"));
  }
}

void diagnoseServices(const StatusReport& r, std::vector<Problem>& out) {
  // A stopped agent is a failure; a running one that is not enabled only warns.
  if (!r.Agent.Active) {
    out.push_back(problem("fail", "agent_stopped", "The agent service isn't running",
                          "Nothing renews certificates or repairs DNS while it is stopped. The "
                          "machine drops off the mesh silently when the certificates expire.",
                          "Start agent", "start-agent",
                          "sudo systemctl enable --now varno-agentd"));
  } else if (!r.Agent.Enabled) {
    out.push_back(problem("warn", "agent_disabled", "The agent service won't start at boot", "",
                          "Enable at boot", "start-agent", "sudo systemctl enable varno-agentd"));
  }

  // Wazuh is checked only for roles that carry it; installation is checked before the connection.
  if (wazuh::RoleHasWazuh(r.Role)) {
    if (!r.Wazuh.Installed) {
      out.push_back(problem("warn", "wazuh_missing", "Wazuh agent isn't installed",
                            "The daemon installs and registers it on its next loop.", "", "", ""));
    } else if (!r.Wazuh.Connected) {
      out.push_back(problem("warn", "wazuh_disconnected", "Wazuh agent isn't running", "", "", "",
                            "sudo systemctl restart wazuh-agent"));
    }
  }

  // Only a recorded conflict path triggers this; its keyring goes into the detail text.
  if (!r.Repos.AptConflictPath.empty()) {
    out.push_back(problem("warn", "apt_conflict", "A conflicting apt source shadows the Varno repo",
                          r.Repos.AptConflictPath + " (keyring " + r.Repos.AptConflictKeyring +
                              ") competes with the agent's source; upgrades may pull the wrong "
                              "package.",
                          "Fix repo", "fix-repo", aptMoveCommand(r.Repos.AptConflictPath)));
  }

  const std::string& level = r.Telemetry.Level;
  // An empty level or off needs no endpoint, so only other levels without one are flagged.
  if (!level.empty() && level != "off" && !r.Telemetry.EndpointsSet) {
    out.push_back(problem("warn", "telemetry_endpoint",
                          "Telemetry level " + base::quoteLiteral(level) + " has nowhere to send",
                          "Set the Prometheus (and, for system/full, Loki) endpoint or turn the "
                          "level off; until then the daemon skips telemetry.",
                          "Settings", "settings", ""));
  }
}

void diagnoseLastRun(const StatusReport& r, std::vector<Problem>& out) {
  if (!r.LastRun) return;
  const LastRun& run = *r.LastRun;
  // Each failed step gives its own problem, its code ending in the step name.
  for (const Step& step : run.Failed()) {
    out.push_back(problem("warn", "last_run_" + step.Name, "Last run: " + step.Name + " failed",
                          step.Detail, "Diagnostics", "diagnostics", "varno doctor"));
  }
  // Staleness is judged only while the agent runs and the report has a generation time; a run 14
  // hours before GeneratedAt warns, one 12 hours before does not.
  if (r.Agent.Active && !r.GeneratedAt.isZero() &&
      base::diffNanos(r.GeneratedAt, run.At) > kStaleNanos) {
    out.push_back(problem("warn", "loop_stale",
                          "The agent hasn't completed a run since " + minuteText(run.At),
                          "It is running but not finishing its loop. The journal will say why.",
                          "Diagnostics", "diagnostics", "journalctl -u varno-agentd -n 50"));
  }
}

}  // namespace

// Zero or negative means unset: 0 gives 30, 14 gives 14.
int64_t renewDaysOr(int64_t days) { return days > 0 ? days : 30; }

// Every day count at or below zero reads today, so -3 gives expires today.
std::string expiresIn(int64_t days) {
  if (days <= 0) return "expires today";
  if (days == 1) return "expires in 1 day";
  return "expires in " + std::to_string(days) + " days";
}

void sortBySeverity(std::vector<Problem>& problems) {
  // Stable sorting keeps problems of the same severity in the order the checks added them.
  std::stable_sort(problems.begin(), problems.end(), [](const Problem& a, const Problem& b) {
    return severityWeight(a.Severity) < severityWeight(b.Severity);
  });
}

std::vector<Problem> Diagnose(const StatusReport& report) {
  if (!report.Enrolled) {
    // An empty role defaults to laptop in the suggested join command.
    const std::string role = report.Role.empty() ? "laptop" : report.Role;
    return {problem("warn", "not_enrolled", "This machine isn't enrolled in the fleet",
                    "Send the machine ID to your admin, then join with the claim token they send "
                    "back.",
                    "Join", "join", "sudo varno join --token <claim-token> --role " + role)};
  }
  std::vector<Problem> out;
  diagnoseCerts(report, out);
  diagnoseNetwork(report, out);
  diagnoseServices(report, out);
  diagnoseLastRun(report, out);
  sortBySeverity(out);
  return out;
}

}  // namespace varno::status
