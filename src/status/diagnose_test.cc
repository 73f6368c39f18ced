/*
 * Checks the diagnosis by starting from a healthy report, changing a few fields and comparing the
 * problems that come out, field by field and in order. The cases cover the full catalogue of
 * problem codes, the rule that an unenrolled machine gets only not_enrolled, the renewal window
 * and its wording, which roles get host-certificate and Wazuh checks, failed steps of the last
 * run, the 13-hour staleness rule, and the severity sort. The last test runs the apt-conflict fix
 * command through a real shell. It checks that a hostile file name is moved and never executed.
 * The `rows` and `codes` helpers flatten problem lists so that one EXPECT_EQ compares a whole
 * list.
 */
#include "status/diagnose.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "base/time.h"
#include "support.h"

namespace varno::status {
namespace {

using Row = std::array<std::string, 7>;  // severity, code, title, detail, action, id, command

// Copies all seven text fields in Row's order, so a change in any title, detail, action, action ID
// or command fails the whole row, not only the code.
std::vector<Row> rows(const std::vector<Problem>& ps) {
  std::vector<Row> out;
  for (const Problem& p : ps) {
    out.push_back({p.Severity, p.Code, p.Title, p.Detail, p.Action, p.ActionID, p.Command});
  }
  return out;
}

// Only the codes, for tests about which problems appear and in what order; their wording is
// checked elsewhere.
std::vector<std::string> codes(const std::vector<Problem>& ps) {
  std::vector<std::string> out;
  for (const Problem& p : ps) out.push_back(p.Code);
  return out;
}

// The gathering time of every healthy report, with UTC offset 0 in the last argument. The
// staleness cases count back from it, so results never depend on the real clock.
const base::Time kNow = base::fromCivil(2026, 3, 14, 12, 0, 0, 0, 0);

// Enrolled, a role that gets every check, and nothing wrong.
StatusReport healthy() {
  // A server is used because that role gets the host-certificate and Wazuh checks too, so a single
  // change can trigger any code in the catalogue.
  StatusReport r;
  r.Role = "server";
  r.RenewDays = 30;
  r.GeneratedAt = kNow;
  r.Enrolled = true;
  // Valid, not absent, 200 days left: far outside any renewal window used below, so no certificate
  // problem fires.
  r.Certs.Client = {true, false, 200, "2026-09-30T00:00:00Z"};
  r.Certs.Host = {true, false, 200, "2026-09-30T00:00:00Z"};
  // The mesh is up and has a unit name, so mesh_down stays quiet and the DNS fields get judged.
  r.Nebula = {true, "nebula1", "10.42.0.7", "nebula-varno.service"};
  r.DNS = {"lighthouse.varno.internal", true, true, "", false};
  r.Agent = {true, true};
  r.Wazuh = {true, true};
  // Level "off" needs no endpoint, so telemetry_endpoint stays quiet even though no endpoint is
  // set.
  r.Telemetry = {"off", false, false};
  return r;
}

// Builds a last-run record at the given time with the given steps. The version is fixed; the cases
// vary only the time and the steps.
LastRun runAt(base::Time at, std::vector<Step> steps = {}) {
  LastRun run;
  run.At = at;
  run.Version = "1.4.1";
  run.Steps = std::move(steps);
  return run;
}

// The host-certificate renew detail. Unlike the client one, it does not end with "you can rotate
// now".
constexpr const char* kRotateDetail = "It renews automatically on the agent's next loop.";

// Every other test changes this baseline. An empty result here means each later problem comes from
// the change made in that case.
TEST(Diagnose, HealthyReportGivesNothing) { EXPECT_TRUE(Diagnose(healthy()).empty()); }

// Each case applies one change to a fresh healthy report and expects exactly one problem.
// Comparing with a one-element list also proves that no other check fires.
TEST(Diagnose, Catalogue) {
  const struct {
    const char* name;
    std::function<void(StatusReport&)> change;
    Row want;
  } cases[] = {
      {"client_cert_expired",
       [](StatusReport& r) { r.Certs.Client.Valid = false; },
       {"fail", "client_cert_expired", "This machine lost its fleet identity",
        "The client certificate expired and cannot renew itself. An admin has to reissue it on "
        "the lighthouse; send them your machine ID.",
        "Copy machine ID", "copy-machine-id", ""}},
      {"client_cert_renew",
       [](StatusReport& r) {
         // A window of 0 falls back to 30 days, so 30 days left is inside the window. The boundary
         // is inclusive.
         r.RenewDays = 0;
         r.Certs.Client.DaysRemaining = 30;
       },
       {"warn", "client_cert_renew", "Client certificate expires in 30 days",
        "It renews automatically on the agent's next loop; you can rotate now.", "Rotate now",
        "rotate", "sudo varno rotate"}},
      {"host_cert_missing",
       [](StatusReport& r) {
         // Absent and not valid counts as missing, not expired. The title and command differ from
         // the host_cert_expired case.
         r.Certs.Host = {false, true, 0, ""};
       },
       {"warn", "host_cert_missing", "No host certificate on this machine",
        "Servers and cabinets serve TLS with it. The agent requests one on its next loop.",
        "Rotate now", "rotate", "sudo varno rotate"}},
      {"host_cert_expired",
       [](StatusReport& r) { r.Certs.Host.Valid = false; },
       {"fail", "host_cert_expired", "Host certificate has expired",
        "Services on this machine present an expired certificate.", "Rotate now", "rotate",
        "sudo varno rotate"}},
      {"host_cert_renew",
       [](StatusReport& r) { r.Certs.Host.DaysRemaining = 1; },
       {"warn", "host_cert_renew", "Host certificate expires in 1 day", kRotateDetail, "Rotate now",
        "rotate", "sudo varno rotate"}},
      {"mesh_down without a configured unit",
       [](StatusReport& r) {
         // With no unit name, the restart command falls back to nebula-varno.service.
         r.Nebula = {false, "", "", ""};
       },
       {"fail", "mesh_down", "The mesh is down",
        "No Nebula interface is up, so nothing on varno.internal is reachable from here.", "", "",
        "sudo systemctl restart nebula-varno.service"}},
      {"mesh_down with its unit, DNS not looked at",
       [](StatusReport& r) {
         // The DNS fields are broken too, but while the mesh is down only mesh_down is reported.
         // The restart command names the configured unit exactly as given.
         r.Nebula = {false, "", "", "nebula@fleet.service"};
         r.DNS.Healthy = false;
         r.DNS.ResolvedMissing = true;
       },
       {"fail", "mesh_down", "The mesh is down",
        "No Nebula interface is up, so nothing on varno.internal is reachable from here.", "", "",
        "sudo systemctl restart nebula@fleet.service"}},
      {"resolved_missing",
       [](StatusReport& r) {
         // Healthy is false here as well, yet only resolved_missing appears: a missing resolver
         // takes the place of the plain dns_unhealthy problem.
         r.DNS.Healthy = false;
         r.DNS.ResolvedMissing = true;
       },
       {"warn", "resolved_missing", "systemd-resolved isn't installed",
        "Fleet names (*.varno.internal) can't resolve here: the agent routes them through "
        "systemd-resolved, which this host doesn't have. Install it (`sudo apt-get install "
        "systemd-resolved`; on Debian 12 it takes over /etc/resolv.conf) or stop managing DNS on "
        "this host (`sudo varno config set trust.manage_dns=false`).",
        "Settings", "settings", ""}},
      {"dns_unhealthy",
       [](StatusReport& r) { r.DNS.Healthy = false; },
       {"warn", "dns_unhealthy", "lighthouse.varno.internal doesn't resolve",
        "The mesh is up but fleet names don't resolve. The agent repairs the resolver on its next "
        "loop.",
        "", "", "sudo systemctl restart varno-resolved.service"}},
      {"agent_stopped",
       [](StatusReport& r) {
         // Stopped but enabled still gives the "enable --now" command, which also starts the agent
         // right away.
         r.Agent = {false, true};
       },
       {"fail", "agent_stopped", "The agent service isn't running",
        "Nothing renews certificates or repairs DNS while it is stopped. The machine drops off "
        "the mesh silently when the certificates expire.",
        "Start agent", "start-agent", "sudo systemctl enable --now varno-agentd"}},
      {"agent_disabled",
       [](StatusReport& r) {
         // Running but not enabled at boot: a warning, with a command that only enables the unit.
         r.Agent = {true, false};
       },
       {"warn", "agent_disabled", "The agent service won't start at boot", "", "Enable at boot",
        "start-agent", "sudo systemctl enable varno-agentd"}},
      {"wazuh_missing",
       [](StatusReport& r) {
         // Wazuh is neither installed nor connected. The server role gets this check, and only
         // wazuh_missing is reported, not wazuh_disconnected as well.
         r.Wazuh = {false, false};
       },
       {"warn", "wazuh_missing", "Wazuh agent isn't installed",
        "The daemon installs and registers it on its next loop.", "", "", ""}},
      {"wazuh_disconnected",
       [](StatusReport& r) {
         // The cabinet role also gets Wazuh checks. Installed but not connected gives
         // wazuh_disconnected, with a restart command.
         r.Role = "cabinet";
         r.Wazuh = {true, false};
       },
       {"warn", "wazuh_disconnected", "Wazuh agent isn't running", "", "", "",
        "sudo systemctl restart wazuh-agent"}},
      {"apt_conflict",
       [](StatusReport& r) {
         // The path and keyring both appear in the detail. The command single-quotes the path and
         // renames it with a ".disabled-by-varno" suffix before updating apt.
         r.Repos.AptConflictPath = "/etc/apt/sources.list.d/varno.list";
         r.Repos.AptConflictKeyring = "/usr/share/keyrings/varno-old.gpg";
       },
       {"warn", "apt_conflict", "A conflicting apt source shadows the Varno repo",
        "/etc/apt/sources.list.d/varno.list (keyring /usr/share/keyrings/varno-old.gpg) competes "
        "with the agent's source; upgrades may pull the wrong package.",
        "Fix repo", "fix-repo",
        "sudo mv '/etc/apt/sources.list.d/varno.list' "
        "'/etc/apt/sources.list.d/varno.list.disabled-by-varno' && sudo apt-get update"}},
      {"apt_conflict without a keyring",
       [](StatusReport& r) { r.Repos.AptConflictPath = "/etc/apt/sources.list.d/x.list"; },
       {"warn", "apt_conflict", "A conflicting apt source shadows the Varno repo",
        "/etc/apt/sources.list.d/x.list (keyring ) competes with the agent's source; upgrades "
        "may pull the wrong package.",
        "Fix repo", "fix-repo",
        "sudo mv '/etc/apt/sources.list.d/x.list' "
        "'/etc/apt/sources.list.d/x.list.disabled-by-varno' && sudo apt-get update"}},
      {"telemetry_endpoint",
       [](StatusReport& r) { r.Telemetry.Level = "metrics"; },
       {"warn", "telemetry_endpoint", "Telemetry level \"metrics\" has nowhere to send",
        "Set the Prometheus (and, for system/full, Loki) endpoint or turn the level off; until "
        "then the daemon skips telemetry.",
        "Settings", "settings", ""}},
      {"telemetry level quoted as a literal",
       [](StatusReport& r) { r.Telemetry.Level = "a\"b"; },
       {"warn", "telemetry_endpoint", "Telemetry level \"a\\\"b\" has nowhere to send",
        "Set the Prometheus (and, for system/full, Loki) endpoint or turn the level off; until "
        "then the daemon skips telemetry.",
        "Settings", "settings", ""}},
      {"loop_stale in the record's own offset",
       [](StatusReport& r) {
         // 21:30 UTC the day before; shown as written, not converted.
         r.LastRun = runAt(base::fromCivil(2026, 3, 13, 23, 30, 0, 0, 2 * 3600));
       },
       {"warn", "loop_stale", "The agent hasn't completed a run since 2026-03-13 23:30",
        "It is running but not finishing its loop. The journal will say why.", "Diagnostics",
        "diagnostics", "journalctl -u varno-agentd -n 50"}},
      {"loop_stale without a recorded time",
       [](StatusReport& r) { r.LastRun = runAt(base::zeroTime()); },
       {"warn", "loop_stale", "The agent hasn't completed a run since 0001-01-01 00:00",
        "It is running but not finishing its loop. The journal will say why.", "Diagnostics",
        "diagnostics", "journalctl -u varno-agentd -n 50"}},
  };
  // Each case starts from its own fresh report, so no change leaks into the next case.
  for (const auto& c : cases) {
    StatusReport r = healthy();
    c.change(r);
    // The case name is printed on failure, because the cases are loop iterations, not separate
    // tests.
    EXPECT_EQ(rows(Diagnose(r)), std::vector<Row>{c.want}) << c.name;
  }
}

// A default report has nearly everything wrong, yet only not_enrolled may come out. The role in
// the join command falls back to laptop when the role is empty.
TEST(Diagnose, NotEnrolledAloneWhateverElseIsWrong) {
  for (const auto& [role, command] : std::vector<std::pair<std::string, std::string>>{
           {"", "sudo varno join --token <claim-token> --role laptop"},
           {"server", "sudo varno join --token <claim-token> --role server"}}) {
    StatusReport r;  // everything off, no certificates, mesh down, agent stopped
    r.Role = role;
    // On an enrolled machine, level "full" with no endpoint would give telemetry_endpoint. Here it
    // must not.
    r.Telemetry.Level = "full";
    r.Repos.AptConflictPath = "/etc/apt/sources.list.d/x.list";
    r.GeneratedAt = kNow;
    // A zero run time and a failed dns step would otherwise give loop_stale and last_run_dns.
    r.LastRun = runAt(base::zeroTime(), {{"dns", "fail", ""}});
    // The claim token stays a literal placeholder in the command; the admin supplies the real
    // token.
    const Row want{"warn",
                   "not_enrolled",
                   "This machine isn't enrolled in the fleet",
                   "Send the machine ID to your admin, then join with the claim "
                   "token they send back.",
                   "Join",
                   "join",
                   command};
    EXPECT_EQ(rows(Diagnose(r)), std::vector<Row>{want}) << "role " << role;
  }
}

// The window is RenewDays passed through renewDaysOr, and days left at or below it warn for both
// certificates. Traces: {7, 8} is outside the window, so nothing; {-2, 30} falls back to 30, so it
// warns; 0 or negative days left read "expires today".
TEST(Diagnose, RenewalWindowAndExpiryWording) {
  const struct {
    int64_t renewDays, daysLeft;
    std::vector<std::string> wantTitles;
  } cases[] = {
      {0, 30, {"Client certificate expires in 30 days", "Host certificate expires in 30 days"}},
      {0, 31, {}},
      {-2, 30, {"Client certificate expires in 30 days", "Host certificate expires in 30 days"}},
      {7, 7, {"Client certificate expires in 7 days", "Host certificate expires in 7 days"}},
      {7, 8, {}},
      {30, 1, {"Client certificate expires in 1 day", "Host certificate expires in 1 day"}},
      {30, 0, {"Client certificate expires today", "Host certificate expires today"}},
      {30, -5, {"Client certificate expires today", "Host certificate expires today"}},
  };
  for (const auto& c : cases) {
    StatusReport r = healthy();
    r.RenewDays = c.renewDays;
    r.Certs.Client.DaysRemaining = c.daysLeft;
    r.Certs.Host.DaysRemaining = c.daysLeft;
    std::vector<std::string> titles;
    for (const Problem& p : Diagnose(r)) titles.push_back(p.Title);
    EXPECT_EQ(titles, c.wantTitles) << "window " << c.renewDays << ", left " << c.daysLeft;
  }
  // A positive window is kept; zero and negative values fall back to 30.
  EXPECT_EQ(renewDaysOr(1), 1);
  EXPECT_EQ(renewDaysOr(0), 30);
  EXPECT_EQ(renewDaysOr(-1), 30);
  // Two or more days use the plural form.
  EXPECT_EQ(expiresIn(2), "expires in 2 days");
}

// Every role except "laptop" gets the host-certificate check, including an empty or unknown role.
// Only exact "server" and "cabinet" get the Wazuh check: "Server" with a capital gets the host
// check only.
TEST(Diagnose, RolesDecideHostCertificateAndWazuhChecks) {
  const struct {
    std::string role;
    std::vector<std::string> want;
  } cases[] = {
      {"laptop", {}},
      {"", {"host_cert_missing"}},
      {"dev", {"host_cert_missing"}},
      {"server", {"host_cert_missing", "wazuh_missing"}},
      {"cabinet", {"host_cert_missing", "wazuh_missing"}},
      {"Server", {"host_cert_missing"}},
  };
  for (const auto& c : cases) {
    StatusReport r = healthy();
    r.Role = c.role;
    r.Certs.Host = {false, true, 0, ""};
    r.Wazuh = {false, false};
    EXPECT_EQ(codes(Diagnose(r)), c.want) << "role '" << c.role << "'";
  }
}

// A DNS status with no look-up made gives no DNS problem, even with Healthy false and the last
// field set.
TEST(Diagnose, DNSIsOnlyJudgedWhenLookedUp) {
  StatusReport r = healthy();
  r.DNS = {"", false, false, "", true};
  EXPECT_TRUE(Diagnose(r).empty());
}

// Both "off" and an empty level need no endpoint. "full" passes once the second field, which says
// endpoints are set, is true.
TEST(Diagnose, TelemetryOffOrEmptyNeedsNoEndpoint) {
  for (const char* level : {"off", ""}) {
    StatusReport r = healthy();
    r.Telemetry = {level, false, false};
    EXPECT_TRUE(Diagnose(r).empty()) << level;
  }
  StatusReport r = healthy();
  r.Telemetry = {"full", true, false};
  EXPECT_TRUE(Diagnose(r).empty());
}

// Only a result of exactly "fail" counts. "FAIL", "failed" and "ok" are ignored. The failures keep
// step order, carry the step's detail, and all get "varno doctor".
TEST(Diagnose, FailedStepsOfTheLastRunInStepOrder) {
  StatusReport r = healthy();
  r.LastRun = runAt(kNow, {{"dns", "fail", "lookup timed out"},
                           {"wazuh", "ok", ""},
                           {"certs", "FAIL", "x"},
                           {"nebula", "fail", ""},
                           {"repo", "failed", "y"}});
  EXPECT_EQ(rows(Diagnose(r)),
            (std::vector<Row>{{"warn", "last_run_dns", "Last run: dns failed", "lookup timed out",
                               "Diagnostics", "diagnostics", "varno doctor"},
                              {"warn", "last_run_nebula", "Last run: nebula failed", "",
                               "Diagnostics", "diagnostics", "varno doctor"}}));

  // With no steps, nothing about the run is reported. The run is at kNow, so loop_stale cannot
  // fire either.
  r.LastRun->Steps.reset();
  EXPECT_TRUE(Diagnose(r).empty());
}

// A run is stale only when the gathering time minus the run time is strictly more than 13 hours. A
// stopped agent reports agent_stopped instead. A zero gathering time, or a run dated after the
// gathering, never counts as stale.
TEST(Diagnose, LoopStaleAfterMoreThanThirteenHours) {
  const int64_t thirteenHours = 13 * 3600;
  const struct {
    const char* name;
    int64_t ageSeconds;
    int32_t ageNanos;
    bool agentActive;
    bool zeroGeneratedAt;
    std::vector<std::string> want;
  } cases[] = {
      {"exactly 13 h", thirteenHours, 0, true, false, {}},
      {"13 h and a nanosecond", thirteenHours, 1, true, false, {"loop_stale"}},
      {"13 h and 1 s", thirteenHours + 1, 0, true, false, {"loop_stale"}},
      {"agent stopped", thirteenHours + 1, 0, false, false, {"agent_stopped"}},
      {"no gathering time", thirteenHours + 1, 0, true, true, {}},
      {"recorded after the gathering", -thirteenHours - 1, 0, true, false, {}},
  };
  for (const auto& c : cases) {
    StatusReport r = healthy();
    r.Agent.Active = c.agentActive;
    base::Time at = kNow;
    at.unixSeconds -= c.ageSeconds;
    // Subtracting a fraction borrows one second. For ageNanos 1 the run lands at 13 h + 1 s −
    // 999,999,999 ns before kNow, which is exactly 13 h and 1 ns before it.
    if (c.ageNanos > 0) {
      at.unixSeconds -= 1;
      at.nanos = 1'000'000'000 - c.ageNanos;
    }
    r.LastRun = runAt(at);
    if (c.zeroGeneratedAt) r.GeneratedAt = base::zeroTime();
    EXPECT_EQ(codes(Diagnose(r)), c.want) << c.name;
  }
}

// Offsets differ, instants count: 13 h + 1 s apart although the wall clocks read 15 h + 1 s.
TEST(Diagnose, LoopStaleComparesInstantsNotWallClocks) {
  StatusReport r = healthy();
  r.GeneratedAt = base::fromCivil(2026, 3, 14, 14, 0, 1, 0, 2 * 3600);  // 12:00:01Z
  r.LastRun = runAt(base::fromCivil(2026, 3, 13, 23, 0, 0, 0, 0));      // 23:00:00Z
  EXPECT_EQ(codes(Diagnose(r)), std::vector<std::string>{"loop_stale"});
  // One second earlier leaves exactly 13 h between the instants, which is not more than 13 h, so
  // nothing is reported.
  r.GeneratedAt = base::fromCivil(2026, 3, 14, 14, 0, 0, 0, 2 * 3600);
  EXPECT_TRUE(Diagnose(r).empty());
}

// The two failures come first, in the order their checks run. The warnings follow, also in check
// order, which shows the sort is stable.
TEST(Diagnose, FailuresComeFirstAndStepOrderIsKept) {
  StatusReport r = healthy();
  r.Certs.Client.DaysRemaining = 3;                            // warn, step 2
  r.Nebula.Up = false;                                         // fail, step 4
  r.Agent.Active = false;                                      // fail, step 5
  r.Repos.AptConflictPath = "/etc/apt/sources.list.d/x.list";  // warn, step 7
  EXPECT_EQ(codes(Diagnose(r)), (std::vector<std::string>{"mesh_down", "agent_stopped",
                                                          "client_cert_renew", "apt_conflict"}));
}

// Unknown severities, "odd" and the empty string, rank with "fail" and keep their positions among
// the fails. Within each weight, input order is kept.
TEST(SortBySeverity, StableByWeight) {
  std::vector<Problem> ps;
  for (const auto& [sev, code] : std::vector<std::pair<std::string, std::string>>{{"info", "i1"},
                                                                                  {"warn", "w1"},
                                                                                  {"fail", "f1"},
                                                                                  {"odd", "o1"},
                                                                                  {"warn", "w2"},
                                                                                  {"info", "i2"},
                                                                                  {"fail", "f2"},
                                                                                  {"", "e1"}}) {
    ps.push_back(Problem{sev, code, "", "", "", "", ""});
  }
  sortBySeverity(ps);
  EXPECT_EQ(codes(ps), (std::vector<std::string>{"f1", "o1", "f2", "e1", "w1", "w2", "i1", "i2"}));

  // Sorting an empty list is allowed and leaves it empty.
  std::vector<Problem> none;
  sortBySeverity(none);
  EXPECT_TRUE(none.empty());
}

// The fix command, run the way the panel runs it (every "sudo " removed, through sh), must
// move exactly the named file however odd its name, and nothing in the name may run.
TEST(Diagnose, AptConflictCommandMovesExactlyThatFile) {
  varno::testing::TempDir dir;
  // The name holds a single quote, a $( ) substitution, backticks and a semicolon. The quote is
  // what would break a naively single-quoted path.
  const std::string name = "it's a $(touch pwned) `touch pwned2`; x.list";
  const std::string path = dir.write("sources/" + name, "deb https://example.org/ stable main\n");
  dir.write("bin/apt-get", "#!/bin/sh\necho \"$@\" > \"$(dirname \"$0\")/../apt-get.log\"\n");
  std::filesystem::permissions(dir.path() + "/bin/apt-get", std::filesystem::perms::owner_all);

  StatusReport r = healthy();
  r.Repos.AptConflictPath = path;
  const auto problems = Diagnose(r);
  ASSERT_EQ(problems.size(), 1u);
  std::string command = problems[0].Command;
  EXPECT_TRUE(command.starts_with("sudo mv '")) << command;
  // Strips every "sudo " the way the panel does, so the command runs as the test user.
  for (size_t at; (at = command.find("sudo ")) != std::string::npos;) command.erase(at, 5);

  {
    std::ofstream script(dir.path() + "/fix.sh");
    script << command << "\n";
  }
  const std::string run =
      "cd " + dir.path() + " && PATH=" + dir.path() + "/bin:/usr/bin:/bin sh fix.sh";
  ASSERT_EQ(std::system(run.c_str()), 0) << command;

  namespace fs = std::filesystem;
  EXPECT_FALSE(fs::exists(path));
  EXPECT_TRUE(fs::exists(path + ".disabled-by-varno"));
  // The two files that the name's substitutions would create must not exist. If they did, part of
  // the name would have run as code.
  EXPECT_FALSE(fs::exists(dir.path() + "/pwned"));
  EXPECT_FALSE(fs::exists(dir.path() + "/pwned2"));
  std::ifstream log(dir.path() + "/apt-get.log");
  std::string logged;
  std::getline(log, logged);
  EXPECT_EQ(logged, "update");
}

}  // namespace
}  // namespace varno::status
