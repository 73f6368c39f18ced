/*
 * Tests gatherDNS, gatherTelemetry and gatherUpdate against a FakeMachine whose lookup function,
 * command outputs, failing commands and resolved flag are set per case, and which records each
 * name looked up and each command run. ScopedEnv sets a single environment override where a test
 * needs one. Most cases start from serverConfig, vary one field, then compare the status fields
 * and the recorded calls.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "base/fleet.h"
#include "setting_overrides.h"
#include "status/gather.h"
#include "status/test_machine.h"
#include "support.h"

namespace varno::status {
namespace {

using testing::FakeMachine;
using varno::testing::ScopedEnv;
using varno::testing::TempDir;

// The environment overrides of the effective settings stay out of the way unless a test
// sets one.
class ConfigProbes : public ::testing::Test {
  varno::testing::SettingOverrides noOverrides_;
};

// A mesh status that gatherDNS treats as up; NebulaStatus{} stands for a mesh that is down.
NebulaStatus meshUp() { return NebulaStatus{true, "nebula0", "10.7.0.1", ""}; }

// A server configuration whose trust and DNS settings are left at their defaults, which the DNS
// tests show to be enabled.
config::Config serverConfig() {
  config::Config c;
  c.Role = "server";
  c.NebulaIface = "nebula0";
  return c;
}

using GatherDNS = ConfigProbes;

// Each case breaks one condition; an empty lookups list proves the resolver was never called.
TEST_F(GatherDNS, LooksUpNothingUnlessAllFourConditionsHold) {
  config::Config trustOff = serverConfig();
  trustOff.Trust.Enabled = false;
  config::Config dnsOff = serverConfig();
  dnsOff.Trust.ManageDNS = false;
  config::Config on = serverConfig();

  struct Case {
    const char* what;
    const config::Config* cfg;
    NebulaStatus nebula;
  } cases[] = {
      {"no configuration", nullptr, meshUp()},
      {"mesh down", &on, NebulaStatus{}},
      {"trust disabled", &trustOff, meshUp()},
      {"DNS not managed", &dnsOff, meshUp()},
  };
  for (const auto& c : cases) {
    FakeMachine f;
    DNSStatus s = gatherDNS(f.m, c.cfg, c.nebula);
    EXPECT_FALSE(s.Checked) << c.what;
    EXPECT_EQ(s.Probe, "") << c.what;
    EXPECT_TRUE(f.lookups.empty()) << c.what;
  }

  // The environment override turns DNS management off even for a configuration that has it on.
  ScopedEnv env("VARNO_TRUST_MANAGE_DNS", "false");
  FakeMachine f;
  EXPECT_FALSE(gatherDNS(f.m, &on, meshUp()).Checked);
  EXPECT_TRUE(f.lookups.empty());
}

TEST_F(GatherDNS, AnAddressMakesItHealthy) {
  FakeMachine f;
  f.lookup = [](const LookupContext&,
                const std::string&) -> base::Result<std::vector<std::string>> {
    return std::vector<std::string>{"fd00::1"};
  };
  // resolved is false, yet ResolvedMissing stays false because the lookup succeeded.
  f.resolved = false;
  config::Config cfg = serverConfig();
  DNSStatus s = gatherDNS(f.m, &cfg, meshUp());
  EXPECT_TRUE(s.Checked);
  EXPECT_TRUE(s.Healthy);
  EXPECT_EQ(s.Probe, std::string(base::kFleetDomain));
  EXPECT_EQ(s.Error, "");
  EXPECT_FALSE(s.ResolvedMissing);
  EXPECT_EQ(f.lookups, std::vector<std::string>{std::string(base::kFleetDomain)});

  // A configured probe name replaces the fleet domain as the name looked up.
  cfg.Trust.DNSProbe = "probe.example.test";
  gatherDNS(f.m, &cfg, meshUp());
  EXPECT_EQ(f.lookups.back(), "probe.example.test");
}

// The resolver takes C strings: handed over as it stands, the name would end at the NUL and a
// name that was never configured would answer for it.
TEST_F(GatherDNS, ANameWithANulByteFailsWithAClearError) {
  FakeMachine f;
  f.lookup = lookupHostReal;
  config::Config cfg = serverConfig();
  // The explicit length 24 keeps the NUL and the suffix in the string: 9 characters, the NUL and
  // 14 more.
  cfg.Trust.DNSProbe = std::string("localhost\0.fleet.example", 24);
  DNSStatus s = gatherDNS(f.m, &cfg, meshUp());
  EXPECT_TRUE(s.Checked);
  EXPECT_FALSE(s.Healthy);
  // The NUL is written as \x00 in the message.
  EXPECT_EQ(s.Error, "lookup \"localhost\\x00.fleet.example\": the name holds a NUL byte");
}

TEST_F(GatherDNS, KeepsTheResolverErrorAndTellsWhetherResolvedIsMissing) {
  struct Case {
    bool fails;         // error, else an empty address list
    const char* iface;  // nebula_iface
    bool resolved;
    const char* error;
    bool missing;
  } cases[] = {
      {true, "nebula0", false, "lookup x: Name or service not known", true},
      {true, "nebula0", true, "lookup x: Name or service not known", false},
      {true, "", false, "lookup x: Name or service not known", false},
      {false, "nebula0", false, "no addresses", true},
      {false, "", false, "no addresses", false},
  };
  // ResolvedMissing is true only when resolved is false and an interface is configured, whichever
  // way the lookup failed.
  for (const auto& c : cases) {
    FakeMachine f;
    f.resolved = c.resolved;
    // The lambda captures the case by reference, so each FakeMachine answers with its own case.
    f.lookup = [&](const LookupContext&,
                   const std::string&) -> base::Result<std::vector<std::string>> {
      if (c.fails) return base::fail("lookup x: Name or service not known");
      return std::vector<std::string>{};
    };
    config::Config cfg = serverConfig();
    cfg.NebulaIface = c.iface;
    DNSStatus s = gatherDNS(f.m, &cfg, meshUp());
    EXPECT_TRUE(s.Checked);
    EXPECT_FALSE(s.Healthy);
    EXPECT_EQ(s.Error, c.error);
    EXPECT_EQ(s.ResolvedMissing, c.missing) << c.error << " iface=" << c.iface;
  }
}

TEST_F(GatherDNS, HandsTheResolverADeadlineDnsTimeoutAhead) {
  FakeMachine f;
  f.m.dnsTimeout = std::chrono::milliseconds(40);
  std::chrono::steady_clock::time_point seen;
  // A resolver that is still busy when the deadline passes and then gives up.
  f.lookup = [&](const LookupContext& ctx,
                 const std::string& host) -> base::Result<std::vector<std::string>> {
    seen = ctx.deadline;
    // Sleeps 5 ms past the deadline, so the call returns only after the deadline has passed.
    std::this_thread::sleep_until(ctx.deadline + std::chrono::milliseconds(5));
    return base::fail("lookup " + host + ": timed out", ETIMEDOUT);
  };
  config::Config cfg = serverConfig();
  auto start = std::chrono::steady_clock::now();
  DNSStatus s = gatherDNS(f.m, &cfg, meshUp());
  auto end = std::chrono::steady_clock::now();
  // The deadline must lie at least 40 ms after start and no later than the return, so it is taken
  // from the clock inside the call.
  EXPECT_GE(seen, start + std::chrono::milliseconds(40));
  EXPECT_LE(seen, end);
  EXPECT_TRUE(s.Checked);
  EXPECT_FALSE(s.Healthy);
  // The resolver's error message is kept as it is.
  EXPECT_EQ(s.Error, "lookup " + std::string(base::kFleetDomain) + ": timed out");
}

using GatherTelemetry = ConfigProbes;

TEST_F(GatherTelemetry, WithoutConfigurationIsOffAndRunsNothing) {
  FakeMachine f;
  // Without a configuration EndpointsSet stays false, while a configuration at level off sets it
  // true.
  TelemetryStatus s = gatherTelemetry(f.m, nullptr);
  EXPECT_EQ(s.Level, "off");
  EXPECT_FALSE(s.EndpointsSet);
  EXPECT_FALSE(s.AlloyActive);
  // No command runs, not even the collector check.
  EXPECT_TRUE(f.calls.empty());
}

TEST_F(GatherTelemetry, EndpointsNeededDependOnTheLevel) {
  // system and full both need both endpoints; metrics needs only Prometheus.
  struct Case {
    const char* level;
    const char* prom;
    const char* loki;
    bool set;
  } cases[] = {
      {"off", "", "", true},
      {"metrics", "http://p", "", true},
      {"metrics", "", "http://l", false},
      {"system", "http://p", "", false},
      {"system", "http://p", "http://l", true},
      {"full", "", "http://l", false},
      {"full", "http://p", "http://l", true},
  };
  for (const auto& c : cases) {
    FakeMachine f;
    f.commands["systemctl is-active varno-alloy"] = "active\n";
    config::Config cfg = serverConfig();
    cfg.Telemetry.Level = c.level;
    cfg.Telemetry.PrometheusRemoteWrite = c.prom;
    cfg.Telemetry.LokiPush = c.loki;
    TelemetryStatus s = gatherTelemetry(f.m, &cfg);
    EXPECT_EQ(s.Level, c.level);
    EXPECT_EQ(s.EndpointsSet, c.set) << c.level << " " << c.prom << " " << c.loki;
    EXPECT_TRUE(s.AlloyActive);
    // Exactly one command runs, the is-active check of the collector.
    EXPECT_EQ(f.calls, std::vector<std::string>{"systemctl is-active varno-alloy"});
  }
}

TEST_F(GatherTelemetry, TheCollectorIsActiveOnlyWhenSystemctlSaysSoAndSucceeds) {
  // Surrounding whitespace is ignored, the comparison is case-sensitive, and a failed command
  // counts as inactive even when it printed active.
  struct Case {
    const char* out;
    bool fails;
    bool active;
  } cases[] = {{"active\n", false, true},
               {"  active  ", false, true},
               {"inactive\n", false, false},
               {"active\n", true, false},
               {"Active\n", false, false}};
  for (const auto& c : cases) {
    FakeMachine f;
    f.commands["systemctl is-active varno-alloy"] = c.out;
    if (c.fails) f.failing.insert("systemctl is-active varno-alloy");
    config::Config cfg = serverConfig();
    EXPECT_EQ(gatherTelemetry(f.m, &cfg).AlloyActive, c.active) << c.out;
  }
}

using GatherUpdate = ConfigProbes;

// The commands gatherUpdate runs, in their order; tests compare the recorded calls to it exactly.
const std::vector<std::string> kTimerCommands = {
    "systemctl is-active varno-updater.timer",
    "systemctl is-enabled varno-updater.timer",
    "systemctl show varno-updater.timer --property=LastTriggerUSec --value",
};

TEST_F(GatherUpdate, WithoutConfigurationIsEnabledOnStableAndStillAsksTheTimer) {
  // The override is set but has no effect here: without a configuration Enabled is always true.
  ScopedEnv env("VARNO_UPDATE_ENABLED", "false");
  TempDir state;
  // The epoch file update-epoch in the state directory holds 42.
  state.write("update-epoch", "42\n");
  FakeMachine f;
  f.commands[kTimerCommands[0]] = "active\n";
  f.commands[kTimerCommands[1]] = "enabled\n";
  f.commands[kTimerCommands[2]] = "Mon 2025-06-02 10:00:00 CEST\n";
  UpdateStatus s = gatherUpdate(f.m, nullptr, state.path());
  EXPECT_TRUE(s.Enabled);
  EXPECT_EQ(s.Channel, "stable");
  EXPECT_EQ(s.Epoch, 42);
  EXPECT_TRUE(s.TimerActive);
  EXPECT_TRUE(s.TimerEnabled);
  // The trigger time is kept as systemctl printed it, less the newline.
  EXPECT_EQ(s.LastTrigger, "Mon 2025-06-02 10:00:00 CEST");
  EXPECT_EQ(f.calls, kTimerCommands);
}

TEST_F(GatherUpdate, TakesTheEffectiveSettingsOfTheConfiguration) {
  TempDir state;
  config::Config cfg = serverConfig();
  cfg.Update.Enabled = false;
  cfg.Update.Channel = "beta";
  FakeMachine f;
  // No epoch file and no stubbed commands: Epoch 0, both timer flags false, no trigger, yet all
  // three commands still run.
  UpdateStatus s = gatherUpdate(f.m, &cfg, state.path());
  EXPECT_FALSE(s.Enabled);
  EXPECT_EQ(s.Channel, "beta");
  EXPECT_EQ(s.Epoch, 0);
  EXPECT_FALSE(s.TimerActive);
  EXPECT_FALSE(s.TimerEnabled);
  EXPECT_EQ(s.LastTrigger, "");
  EXPECT_EQ(f.calls, kTimerCommands);

  // The environment override beats the configuration's false.
  ScopedEnv env("VARNO_UPDATE_ENABLED", "true");
  EXPECT_TRUE(gatherUpdate(f.m, &cfg, state.path()).Enabled);
}

TEST_F(GatherUpdate, AnUnreadableOrBadEpochIsZero) {
  // A directory where the epoch file should be, and a hex value, both read as 0.
  TempDir dirEpoch;
  std::filesystem::create_directory(dirEpoch.path() + "/update-epoch");
  TempDir badEpoch;
  badEpoch.write("update-epoch", "0x10\n");
  FakeMachine f;
  EXPECT_EQ(gatherUpdate(f.m, nullptr, dirEpoch.path()).Epoch, 0);
  EXPECT_EQ(gatherUpdate(f.m, nullptr, badEpoch.path()).Epoch, 0);
}

TEST_F(GatherUpdate, LastTriggerKeepsOnlyARealTime) {
  // Leading and trailing whitespace is trimmed; a failed command leaves LastTrigger empty whatever
  // it printed.
  struct Case {
    const char* out;
    bool fails;
    const char* want;
  } cases[] = {
      {"n/a\n", false, ""},
      {"0\n", false, ""},
      {"\n", false, ""},
      {" Mon 2025-06-02 10:00:00 UTC \n", false, "Mon 2025-06-02 10:00:00 UTC"},
      {"Mon 2025-06-02 10:00:00 UTC\n", true, ""},
  };
  for (const auto& c : cases) {
    TempDir state;
    FakeMachine f;
    f.commands[kTimerCommands[2]] = c.out;
    if (c.fails) f.failing.insert(kTimerCommands[2]);
    EXPECT_EQ(gatherUpdate(f.m, nullptr, state.path()).LastTrigger, c.want) << c.out;
  }
}

}  // namespace
}  // namespace varno::status
