/*
 * Drives Gather and its probes through a FakeMachine whose files, commands, interfaces, host name
 * and DNS lookups are set per test. Each test checks both the exact list of commands started, in
 * order, and the exact JSON of the report. The cases cover missing or unusable configuration, an
 * enrolled server, a laptop with the mesh down, the renewal-window conversion, where the mesh unit
 * comes from, which state directory wins, identity precedence and a bad last-run record. One test
 * uses real shell scripts on PATH to show that hanging programs delay a gathering only once. A
 * final test gathers on the real machine.
 */
#include "status/gather.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>

#include "base/file.h"
#include "base/text.h"
#include "setting_overrides.h"
#include "status/test_machine.h"
#include "support.h"

namespace varno::status {
namespace {

using testing::certPEMUntil;
using testing::FakeMachine;
using testing::v4;
using varno::testing::ScopedEnv;
using varno::testing::TempDir;

// No environment override of the effective settings leaks in from the caller.
class GatherTest : public ::testing::Test {
  // Held for each test's lifetime, so the effective settings come from the files and defaults
  // alone.
  varno::testing::SettingOverrides noOverrides_;
};

// Formats in UTC whatever the local zone is. Both formats used here fit the 32-byte buffer.
std::string utcText(time_t t, const char* format) {
  struct tm tm {};
  gmtime_r(&t, &tm);
  char buf[32];
  strftime(buf, sizeof buf, format, &tm);
  return buf;
}

// A certificate whose expiry lies `days` and a half from now, with the texts a gathering
// gives for it (the half day keeps the day count steady while the test runs).
struct TestCert {
  std::string pem;
  std::string notAfter;
  int64_t days;
};

// The extra 43,200 seconds (half a day) keep the whole-day count at `days` even if the clock moves
// a little before the gathering reads the certificate.
TestCert certForDays(int64_t days) {
  time_t until = time(nullptr) + days * 86400 + 43200;
  return TestCert{certPEMUntil(utcText(until, "%Y%m%d%H%M%SZ").c_str()),
                  utcText(until, "%Y-%m-%dT%H:%M:%SZ"), days};
}

// The commands started when nothing shows Wazuh is installed, in the order they run: the unit
// listing, then pacman, then dpkg.
const std::vector<std::string> kNoEvidenceOfWazuh = {
    "systemctl list-unit-files wazuh-agent.service",
    "pacman -Q wazuh-agent",
    "dpkg -l wazuh-agent",
};

// Joins the expected command groups in order, so a call list reads as the gathering's sequence of
// probes.
std::vector<std::string> concat(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

const std::vector<std::string> kAgent = {"systemctl is-active varno-agentd",
                                         "systemctl is-enabled varno-agentd"};
const std::vector<std::string> kTimer = {
    "systemctl is-active varno-updater.timer", "systemctl is-enabled varno-updater.timer",
    "systemctl show varno-updater.timer --property=LastTriggerUSec --value"};

// Each of the three contents (no file, one whose role and tls_dir are not taken up, and malformed
// YAML) must give the same built-in result.
TEST_F(GatherTest, WithoutAUsableConfigurationUsesTheBuiltInDefaults) {
  // Not consulted at all when there is no configuration record.
  ScopedEnv env("VARNO_UPDATE_ENABLED", "false");
  const std::optional<std::string> configs[] = {std::nullopt, "role: admin\ntls_dir: /srv/tls\n",
                                                "role: [server\n"};
  for (const auto& content : configs) {
    TempDir dir;
    FakeMachine f;
    f.m.configPath = dir.path() + "/varno.yaml";
    if (content) dir.write("varno.yaml", *content);
    f.m.stateDir = dir.path() + "/state";
    f.m.aptSourcesDir = dir.path() + "/apt";
    f.files["/srv/tls/client.crt"] = certForDays(100).pem;  // must not be looked at

    StatusReport r = Gather(f.m);

    // Without a configuration there is no mesh interface query and no alloy check; only the Wazuh
    // evidence, agent and timer commands run.
    EXPECT_EQ(f.calls, concat({kNoEvidenceOfWazuh, kAgent, kTimer}));
    // The mesh is not up, so no DNS look-up is made.
    EXPECT_TRUE(f.lookups.empty());
    // Empty fields such as the role are left out. generated_at comes from the fake clock. Updates
    // show as enabled despite the environment variable.
    EXPECT_EQ(
        r.JSON(),
        R"({"renew_days":30,"generated_at":"2025-06-01T12:00:00+02:00","enrolled":false,)"
        R"("identity":{"hostname":"fake-host","display_name":"fake-host","version":"0.9.5"},)"
        R"("nebula":{"up":false,"interface":""},"dns":{"checked":false,"healthy":false},)"
        R"("certs":{"client":{"valid":false,"absent":true,"days_remaining":0},)"
        R"("host":{"valid":false,"absent":true,"days_remaining":0}},)"
        R"("wazuh":{"installed":false,"connected":false},"agent":{"active":false,"enabled":false},)"
        R"("repos":{"pacman_varnoarch":false,"npmrc_varno":false,"docker_daemon":false},)"
        R"("telemetry":{"level":"off","endpoints_set":false,"alloy_active":false},)"
        R"("update":{"enabled":true,"channel":"stable","timer_active":false,"timer_enabled":false},)"
        R"("problems":[{"severity":"warn","code":"not_enrolled",)"
        R"("title":"This machine isn't enrolled in the fleet",)"
        R"("detail":"Send the machine ID to your admin, then join with the claim token they send back.",)"
        R"("action":"Join","action_id":"join",)"
        R"("command":"sudo varno join --token \u003cclaim-token\u003e --role laptop"}]})")
        << content.value_or("<no file>");
  }
}

TEST_F(GatherTest, AnEnrolledServerWithTheWazuhUnitListed) {
  TempDir dir;
  std::string state = dir.path() + "/state";
  dir.write("state/identity.json",
            R"({"host":"recorded-host","role":"dev","alias":"Build box <1>","owner":"ops",)"
            R"("tenant":"acme","nebula_ip":"10.7.0.99"})");
  // Becomes epoch 17 in the update section; the trailing newline is dropped.
  dir.write("state/update-epoch", "17\n");
  dir.write("varno.yaml",
            "role: server\n"
            "state_dir: " +
                state +
                "\n"
                "tls_dir: /srv/tls\n"
                "nebula_iface: nebula0\n"
                "rotation:\n  renew_before: 720h\n"
                "telemetry:\n  level: metrics\n"
                "  prometheus_remote_write: https://prom.example/api/v1/write\n");
  TestCert client = certForDays(200);
  // 10 days left is inside the 30-day window that "720h" gives, so host_cert_renew fires; 200 days
  // for the client does not.
  TestCert host = certForDays(10);

  FakeMachine f;
  f.m.configPath = dir.path() + "/varno.yaml";
  f.m.aptSourcesDir = dir.path() + "/apt";
  f.host = "srv01";
  f.files["/srv/tls/client.crt"] = client.pem;
  f.files["/srv/tls/host.crt"] = host.pem;
  f.files["/etc/machine-id"] = "0123456789abcdef\n";
  // The run at 09:00Z is one hour before the fake gathering time of 10:00Z, so there is no
  // loop_stale. The failed dns step gives last_run_dns with its detail.
  f.files[state + "/last-run.json"] =
      R"({"at":"2025-06-01T09:00:00Z","version":"0.9.4","steps":[)"
      R"({"name":"certs","result":"ok"},{"name":"dns","result":"fail","detail":"resolver & co"}]})";
  f.onPath["ip"] = "/usr/sbin/ip";
  f.commands["ip link show nebula0"] =
      "7: nebula0: <POINTOPOINT,MULTICAST,NOARP,UP,LOWER_UP> mtu 1300 qdisc fq_codel state "
      "UNKNOWN\n";
  f.interfaces["nebula0"] = {v4(10, 7, 0, 12, 16)};
  f.commands["systemctl list-unit-files wazuh-agent.service"] =
      "UNIT FILE           STATE   PRESET\nwazuh-agent.service enabled enabled\n";
  f.commands["systemctl is-active wazuh-agent"] = "active\n";
  f.commands["systemctl is-active varno-agentd"] = "active\n";
  f.commands["systemctl is-enabled varno-agentd"] = "enabled\n";
  f.commands["systemctl is-active varno-alloy"] = "active\n";
  f.commands[kTimer[0]] = "active\n";
  f.commands[kTimer[1]] = "enabled\n";
  f.commands[kTimer[2]] = "Sun 2025-06-01 06:00:00 UTC\n";
  f.lookup = [](const LookupContext&,
                const std::string&) -> base::Result<std::vector<std::string>> {
    return std::vector<std::string>{"10.7.0.53"};
  };

  StatusReport r = Gather(f.m);

  // Because the Wazuh unit is listed, pacman and dpkg are not asked, and the connection is checked
  // with is-active.
  EXPECT_EQ(f.calls,
            concat({{"ip link show nebula0", "systemctl list-unit-files wazuh-agent.service",
                     "systemctl is-active wazuh-agent"},
                    kAgent,
                    {"systemctl is-active varno-alloy"},
                    kTimer}));
  EXPECT_EQ(f.lookups, std::vector<std::string>{"varno.internal"});
  EXPECT_EQ(
      r.JSON(),
      R"({"role":"server","renew_days":30,"generated_at":"2025-06-01T12:00:00+02:00",)"
      R"("enrolled":true,"identity":{"hostname":"srv01","alias":"Build box \u003c1\u003e",)"
      R"("display_name":"Build box \u003c1\u003e","machine_id":"0123456789abcdef",)"
      R"("role":"server","owner":"ops","tenant":"acme","version":"0.9.5","mesh_ip":"10.7.0.12"},)"
      R"("nebula":{"up":true,"interface":"nebula0","ip":"10.7.0.12",)"
      R"("service":"nebula-nebula0.service"},)"
      R"("dns":{"probe":"varno.internal","checked":true,"healthy":true},)"
      R"("certs":{"client":{"valid":true,"days_remaining":200,"not_after":")" +
          client.notAfter + R"("},"host":{"valid":true,"days_remaining":10,"not_after":")" +
          host.notAfter +
          R"("}},"wazuh":{"installed":true,"connected":true},)"
          R"("agent":{"active":true,"enabled":true},)"
          R"("repos":{"pacman_varnoarch":false,"npmrc_varno":false,"docker_daemon":false},)"
          R"("telemetry":{"level":"metrics","endpoints_set":true,"alloy_active":true},)"
          R"("update":{"enabled":true,"channel":"stable","epoch":17,"timer_active":true,)"
          R"("timer_enabled":true,"last_trigger":"Sun 2025-06-01 06:00:00 UTC"},)"
          R"("last_run":{"at":"2025-06-01T09:00:00Z","version":"0.9.4","steps":[)"
          R"({"name":"certs","result":"ok"},)"
          R"({"name":"dns","result":"fail","detail":"resolver \u0026 co"}]},)"
          R"("problems":[{"severity":"warn","code":"host_cert_renew",)"
          R"("title":"Host certificate expires in 10 days",)"
          R"("detail":"It renews automatically on the agent's next loop.",)"
          R"("action":"Rotate now","action_id":"rotate","command":"sudo varno rotate"},)"
          R"({"severity":"warn","code":"last_run_dns","title":"Last run: dns failed",)"
          R"("detail":"resolver \u0026 co","action":"Diagnostics","action_id":"diagnostics",)"
          R"("command":"varno doctor"}]})");
}

TEST_F(GatherTest, ALaptopWithTheMeshDown) {
  TempDir dir;
  std::string state = dir.path() + "/state";
  dir.write("state/identity.json",
            R"({"host":"lap-from-file","owner":"ada","nebula_ip":"10.7.0.44"})");
  dir.write("varno.yaml",
            "role: laptop\n"
            "tls_dir: /srv/tls\n"
            "state_dir: /somewhere/else\n"
            "nebula_iface: nebula0\n"
            "nebula_service: nebula-custom.service\n"
            "rotation:\n  renew_before: 36h\n"
            "update:\n  channel: beta\n"
            "telemetry:\n  enabled: true\n");
  TestCert client = certForDays(200);

  FakeMachine f;
  f.m.configPath = dir.path() + "/varno.yaml";
  f.m.aptSourcesDir = dir.path() + "/apt";
  // Replaced directories win over the configuration's.
  f.m.tlsDir = "/home/tls";
  f.m.stateDir = state;
  // With no system host name, the recorded "lap-from-file" is used.
  f.host.reset();
  f.files["/home/tls/client.crt"] = client.pem;
  f.files["/sys/class/net/nebula0/operstate"] = "down\n";
  f.files["/home/user/.npmrc"] = "@varno:registry=https://npm.varno.internal/\n";
  f.commands["systemctl is-active varno-agentd"] = "active\n";
  f.commands["systemctl is-enabled varno-agentd"] = "disabled\n";
  f.commands["systemctl is-active varno-alloy"] = "inactive\n";
  f.commands[kTimer[0]] = "inactive\n";
  f.commands[kTimer[1]] = "enabled\n";
  f.commands[kTimer[2]] = "n/a\n";

  StatusReport r = Gather(f.m);

  // No interface command runs, and no look-up is made because the mesh is down.
  EXPECT_EQ(f.calls,
            concat({kNoEvidenceOfWazuh, kAgent, {"systemctl is-active varno-alloy"}, kTimer}));
  EXPECT_TRUE(f.lookups.empty());
  // "36h" becomes 1 day. The missing host certificate is not reported for a laptop. The configured
  // service names the restart command. The level shows as "metrics" with no endpoints, so
  // telemetry_endpoint fires.
  EXPECT_EQ(
      r.JSON(),
      R"({"role":"laptop","renew_days":1,"generated_at":"2025-06-01T12:00:00+02:00",)"
      R"("enrolled":true,"identity":{"hostname":"lap-from-file","display_name":"lap-from-file",)"
      R"("role":"laptop","owner":"ada","version":"0.9.5","mesh_ip":"10.7.0.44"},)"
      R"("nebula":{"up":false,"interface":"","service":"nebula-custom.service"},)"
      R"("dns":{"checked":false,"healthy":false},)"
      R"("certs":{"client":{"valid":true,"days_remaining":200,"not_after":")" +
          client.notAfter +
          R"("},"host":{"valid":false,"absent":true,"days_remaining":0}},)"
          R"("wazuh":{"installed":false,"connected":false},)"
          R"("agent":{"active":true,"enabled":false},)"
          R"("repos":{"pacman_varnoarch":false,"npmrc_varno":true,"docker_daemon":false},)"
          R"("telemetry":{"level":"metrics","endpoints_set":false,"alloy_active":false},)"
          R"("update":{"enabled":true,"channel":"beta","timer_active":false,"timer_enabled":true},)"
          R"("problems":[{"severity":"fail","code":"mesh_down","title":"The mesh is down",)"
          R"("detail":"No Nebula interface is up, so nothing on varno.internal is reachable from here.",)"
          R"("command":"sudo systemctl restart nebula-custom.service"},)"
          R"({"severity":"warn","code":"agent_disabled",)"
          R"("title":"The agent service won't start at boot","action":"Enable at boot",)"
          R"("action_id":"start-agent","command":"sudo systemctl enable varno-agentd"},)"
          R"({"severity":"warn","code":"telemetry_endpoint",)"
          R"("title":"Telemetry level \"metrics\" has nowhere to send",)"
          R"("detail":"Set the Prometheus (and, for system/full, Loki) endpoint or turn the level off; until then the daemon skips telemetry.",)"
          R"("action":"Settings","action_id":"settings"}]})");
}

// Whole days, truncated toward zero, from renew_before. Texts that do not parse or that overflow,
// such as "9999999999h", give 30, as the empty text does.
TEST_F(GatherTest, PolicyTurnsTheRenewalWindowIntoWholeDays) {
  const std::pair<const char*, int64_t> cases[] = {
      {"720h", 30}, {"36h", 1},    {"12h", 0},  {"-48h", -2},        {"30d", 30},
      {"", 30},     {"47h59m", 1}, {"-23h", 0}, {"-30h", -1},        {"0", 0},
      {"1.5h", 0},  {"2880m", 2},  {"720", 30}, {"9999999999h", 30},
  };
  for (const auto& [text, days] : cases) {
    TempDir dir;
    dir.write("varno.yaml",
              std::string("role: dev\nrotation:\n  renew_before: \"") + text + "\"\n");
    FakeMachine f;
    f.m.configPath = dir.path() + "/varno.yaml";
    Policy p = gatherPolicy(f.m);
    EXPECT_EQ(p.role, "dev") << text;
    EXPECT_EQ(p.renewDays, days) << text;
  }
  // A missing file gives the empty role and 30 days.
  FakeMachine f;
  f.m.configPath = "/nonexistent/varno.yaml";
  Policy p = gatherPolicy(f.m);
  EXPECT_EQ(p.role, "");
  EXPECT_EQ(p.renewDays, 30);
}

// The interface is found under varno0 in every case, but the unit name never comes from it; only
// the configuration sets it.
TEST_F(GatherTest, TheMeshUnitComesFromTheConfigurationAlone) {
  struct Case {
    const char* yaml;
    const char* service;
  } cases[] = {
      {"role: dev\nnebula_iface: nebula1\n", "nebula-nebula1.service"},
      {"role: dev\nnebula_iface: nebula1\nnebula_service: mesh.service\n", "mesh.service"},
      {"role: dev\n", ""},
  };
  for (const auto& c : cases) {
    TempDir dir;
    dir.write("varno.yaml", c.yaml);
    FakeMachine f;
    f.m.configPath = dir.path() + "/varno.yaml";
    f.m.stateDir = dir.path();
    f.m.aptSourcesDir = dir.path();
    f.files["/sys/class/net/varno0/operstate"] = "up\n";  // found up under another name
    StatusReport r = Gather(f.m);
    EXPECT_EQ(r.Nebula.Interface, "varno0");
    EXPECT_EQ(r.Nebula.Service, c.service) << c.yaml;
  }
}

// First the seam holds the default, so the file's state_dir is read. Once the seam is replaced,
// the replaced directory is read instead.
TEST_F(GatherTest, TheStateDirectoryOfTheFileCountsOnlyWhileTheSeamHoldsTheDefault) {
  TempDir dir;
  dir.write("fromfile/identity.json", R"({"owner":"from-file"})");
  dir.write("replaced/identity.json", R"({"owner":"replaced"})");
  dir.write("varno.yaml", "role: dev\nstate_dir: " + dir.path() + "/fromfile\n");
  FakeMachine f;
  f.m.configPath = dir.path() + "/varno.yaml";
  f.m.aptSourcesDir = dir.path();
  EXPECT_EQ(Gather(f.m).Identity.Owner, "from-file");
  f.m.stateDir = dir.path() + "/replaced";
  EXPECT_EQ(Gather(f.m).Identity.Owner, "replaced");
}

TEST_F(GatherTest, IdentityPrefersKernelNameAndLiveMeshAddress) {
  TempDir state;
  state.write("identity.json", R"({"host":"file-host","nebula_ip":"10.7.0.99","role":"dev"})");
  FakeMachine f;
  // Surrounding spaces and the newline are trimmed from the machine ID.
  f.files["/etc/machine-id"] = "  abc123\n";
  NebulaStatus live{true, "nebula0", "10.7.0.12", ""};
  Identity id = gatherIdentity(f.m, "server", live, state.path());
  EXPECT_EQ(id.Hostname, "fake-host");
  EXPECT_EQ(id.DisplayName, "fake-host");
  EXPECT_EQ(id.MachineID, "abc123");
  EXPECT_EQ(id.MeshIP, "10.7.0.12");
  EXPECT_EQ(id.Role, "server");
  EXPECT_EQ(id.Version, "0.9.5");

  // With no live mesh, the recorded address is used. The version always comes from the seam.
  f.m.agentVersion = "9.9.9";
  EXPECT_EQ(gatherIdentity(f.m, "", NebulaStatus{}, state.path()).MeshIP, "10.7.0.99");
  EXPECT_EQ(gatherIdentity(f.m, "", NebulaStatus{}, state.path()).Version, "9.9.9");

  // The recorded host name is used only once the system gives none.
  f.host.reset();
  EXPECT_EQ(gatherIdentity(f.m, "", NebulaStatus{}, state.path()).Hostname, "file-host");
}

TEST_F(GatherTest, AnUnreadableIdentityFileLeavesItsFieldsEmpty) {
  TempDir state;
  // A directory where the file should be cannot be read, so the record's fields stay empty and the
  // system host name stays.
  std::filesystem::create_directory(state.path() + "/identity.json");
  FakeMachine f;
  Identity id = gatherIdentity(f.m, "dev", NebulaStatus{}, state.path());
  EXPECT_EQ(id.Hostname, "fake-host");
  EXPECT_EQ(id.Alias, "");
  EXPECT_EQ(id.Owner, "");
  EXPECT_EQ(id.MeshIP, "");

  TempDir bad;
  // Truncated JSON is ignored as a whole; even its host name is not used, leaving the host name
  // empty.
  bad.write("identity.json", R"({"host":"file-host","owner":"x")");
  f.host.reset();
  id = gatherIdentity(f.m, "dev", NebulaStatus{}, bad.path());
  EXPECT_EQ(id.Hostname, "");
  EXPECT_EQ(id.Owner, "");
}

TEST_F(GatherTest, ABadLastRunRecordIsLeftOut) {
  TempDir dir;
  FakeMachine f;
  f.m.configPath = dir.path() + "/none.yaml";
  f.m.stateDir = dir.path();
  f.m.aptSourcesDir = dir.path();
  // A number where a time text belongs makes the whole record unusable, and last_run is left out
  // of the JSON.
  f.files[dir.path() + "/last-run.json"] = R"({"at": 12})";
  StatusReport r = Gather(f.m);
  EXPECT_FALSE(r.LastRun.has_value());
  EXPECT_EQ(r.JSON().find("last_run"), std::string::npos);
}

// Programs that never answer (a wedged service manager, and worse) hold up a gathering once,
// not at every call: a program that timed out is not started again in the same gathering, and
// once the time for all of its commands is up, none is started at all. What did not answer
// counts as failed; the programs that answer are asked as usual.
TEST_F(GatherTest, ProgramsThatNeverAnswerHoldUpAGatheringOnlyOnce) {
  // Case one: systemctl hangs once on the unit listing and is not started again, while pacman and
  // dpkg still run and the mesh shows up. Case two: ip and systemctl hang in turn and use up the
  // total time, so pacman and dpkg are never started.
  struct Case {
    std::set<std::string> hanging;
    std::vector<std::string> started;
    bool meshUp;
  } cases[] = {
      {{"systemctl"},
       {"ip link show nebula0", "systemctl list-unit-files wazuh-agent.service",
        "pacman -Q wazuh-agent", "dpkg -l wazuh-agent"},
       true},
      {{"ip", "systemctl", "pacman", "dpkg"},
       {"ip link show nebula0", "systemctl list-unit-files wazuh-agent.service"},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hanging.size());
    TempDir dir;
    const std::string log = dir.path() + "/started";
    // Each fake program appends its name and arguments to the log before answering. The log is the
    // record of what was actually started.
    for (const std::string name : {"ip", "systemctl", "pacman", "dpkg"}) {
      std::string answer = "exit 1\n";
      if (c.hanging.contains(name)) {
        answer = "exec sleep 60\n";
      } else if (name == "ip") {
        // Echoes an UP line for the name in its third argument, as in "ip link show NAME".
        answer = "printf '7: %s: <POINTOPOINT,UP,LOWER_UP> mtu 1300\\n' \"$3\"\n";
      }
      const std::string path =
          dir.write("bin/" + name, "#!/bin/sh\necho \"${0##*/} $*\" >>'" + log + "'\n" + answer);
      ASSERT_EQ(chmod(path.c_str(), 0755), 0);
    }
    ScopedEnv path("PATH", dir.path() + "/bin:/usr/bin:/bin");
    // A real Machine, not the fake, so commands really run. Each of its paths points into the
    // temporary directory.
    Machine m;
    m.configPath = dir.path() + "/none.yaml";
    m.tlsDir = dir.path();
    m.stateDir = dir.path();
    m.machineIDPath = dir.path() + "/machine-id";
    m.wazuhControlPath = dir.path() + "/wazuh-control";
    m.wazuhKeysPath = dir.path() + "/client.keys";
    m.aptSourcesDir = dir.path();

    StatusReport r = Gather(m);
    EXPECT_EQ(base::split(base::trim(base::readFile(log).value_or("")), '\n'), c.started);
    EXPECT_EQ(r.Nebula.Up, c.meshUp);
    EXPECT_FALSE(r.Wazuh.Installed);
    EXPECT_FALSE(r.Agent.Active);
    EXPECT_FALSE(r.Agent.Enabled);
    EXPECT_FALSE(r.Update.TimerActive);
    EXPECT_FALSE(r.Update.TimerEnabled);
    EXPECT_EQ(r.Update.LastTrigger, "");
  }
}

// The real machine: whatever it holds, a gathering returns, prints nothing and encodes.
TEST_F(GatherTest, OnTheRealMachineReturnsQuietly) {
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  // Gathers with the process-wide seams. Whatever this host has, the result must encode as JSON
  // with a problems array and print nothing.
  StatusReport r = Gather();
  std::string out = ::testing::internal::GetCapturedStdout();
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(out, "");
  EXPECT_EQ(err, "");
  auto json = nlohmann::json::parse(r.JSON(), nullptr, false);
  ASSERT_FALSE(json.is_discarded()) << r.JSON();
  EXPECT_FALSE(json.contains("error")) << r.JSON();
  EXPECT_TRUE(json["problems"].is_array());
  EXPECT_EQ(json["identity"]["version"], "0.9.5");
}

}  // namespace
}  // namespace varno::status
