/*
 * Checks the Config methods that pick each setting's value in force, with the environment variable
 * first, then the file field, then the built-in default. Four boolean settings are driven from one
 * table and share one case list, so every precedence rule and every accepted or rejected spelling
 * is tried against each variable. Separate tests show that a setting reads only its own variable,
 * that the variable is read again at each call, that the telemetry level passes through its full
 * chain down to the role default, and that the channel and probe texts are kept as written.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "config/config.h"
#include "setting_overrides.h"
#include "support.h"

namespace varno::config {
namespace {

using testing::ScopedEnv;

// One of the four boolean settings: its variable, how to set its file field, how to read it.
struct BoolSetting {
  // Name of the environment variable that overrides this setting.
  const char* var;
  // A captureless lambda converts to this plain function pointer, so the table can be a const
  // array with no std::function.
  void (*setFile)(Config&, std::optional<bool>);
  // Pointer to a const member function; it is called as (c.*s.effective)().
  bool (Config::*effective)() const;
};

// Each row must pair a variable with the field its Effective method reads; a crossed pair would
// make BooleanLayering fail for that row.
const BoolSetting kBoolSettings[] = {
    {"VARNO_MANAGE_NEBULA", [](Config& c, std::optional<bool> v) { c.ManageNebula = v; },
     &Config::ManageNebulaEffective},
    {"VARNO_UPDATE_ENABLED", [](Config& c, std::optional<bool> v) { c.Update.Enabled = v; },
     &Config::UpdateEnabledEffective},
    {"VARNO_TRUST_ENABLED", [](Config& c, std::optional<bool> v) { c.Trust.Enabled = v; },
     &Config::TrustEnabledEffective},
    {"VARNO_TRUST_MANAGE_DNS", [](Config& c, std::optional<bool> v) { c.Trust.ManageDNS = v; },
     &Config::ManageDNSEffective},
};

struct BoolCase {
  std::optional<std::string> env;  // nullopt: unset
  // nullopt stands for a key missing from the file, which leaves the decision to the default of
  // true.
  std::optional<bool> file;
  bool want;
};

// Clears every variable this file touches, so the host environment cannot leak in.
class Effective : public ::testing::Test {
  testing::SettingOverrides noOverrides_;
};

// Every case runs against all four settings: 17 listed cases plus 6 true and 12 false spellings
// give 35 cases, so 140 checks.
TEST_F(Effective, BooleanLayering) {
  std::vector<BoolCase> cases = {
      {std::nullopt, std::nullopt, true},
      {std::nullopt, false, false},
      {std::nullopt, true, true},
      {"", false, false},
      {"", std::nullopt, true},
      {"0", true, false},
      {"1", false, true},
      // Texts that do not parse are ignored: the file or the default decides.
      {"yes", false, false},
      {"on", std::nullopt, true},
      {"no", true, true},
      {"off", std::nullopt, true},
      {"tRUE", false, false},
      {"fALSE", true, true},
      {" 0", true, true},
      {"0 ", true, true},
      {"1\n", false, false},
      {"2", false, false},
  };
  // Each accepted true spelling must beat a file value of false.
  for (const char* t : {"1", "t", "T", "TRUE", "true", "True"}) cases.push_back({t, false, true});
  // Each accepted false spelling must beat a file value of true, and must also beat the default
  // when the file has no value.
  for (const char* f : {"0", "f", "F", "FALSE", "false", "False"}) {
    cases.push_back({f, true, false});
    cases.push_back({f, std::nullopt, false});
  }

  for (const auto& s : kBoolSettings) {
    for (const auto& tc : cases) {
      ScopedEnv env(s.var, tc.env);
      Config c;
      // The role is fixed so that only the variable and the file field change from one run to the
      // next.
      c.Role = "server";
      s.setFile(c, tc.file);
      EXPECT_EQ((c.*s.effective)(), tc.want)
          << s.var << "=" << (tc.env ? "\"" + *tc.env + "\"" : "unset")
          << " file=" << (tc.file ? (*tc.file ? "true" : "false") : "absent");
    }
  }
}

// The other three variables are set to "0", and no file value is given, so reading any of them by
// mistake would turn this setting false instead of the default true.
TEST_F(Effective, EachBooleanReadsOnlyItsOwnVariable) {
  for (const auto& s : kBoolSettings) {
    testing::SettingOverrides others;
    for (const auto& other : kBoolSettings) {
      if (&other != &s) others.set(other.var, "0");
    }
    Config c;
    EXPECT_TRUE((c.*s.effective)()) << s.var;
  }
}

// Nothing is cached: the same Config gives true, then false while the variable is set, then true
// again once the block ends.
TEST_F(Effective, EnvironmentIsReadAtEveryCall) {
  Config c;
  c.Update.Enabled = true;
  EXPECT_TRUE(c.UpdateEnabledEffective());
  {
    ScopedEnv env("VARNO_UPDATE_ENABLED", "false");
    EXPECT_FALSE(c.UpdateEnabledEffective());
  }
  EXPECT_TRUE(c.UpdateEnabledEffective());
}

// A Config with no trust fields set gets true for both trust booleans and the fleet domain as its
// probe name.
TEST_F(Effective, NoTrustSectionMeansDefaults) {
  Config c;
  c.Role = "laptop";
  EXPECT_TRUE(c.TrustEnabledEffective());
  EXPECT_TRUE(c.ManageDNSEffective());
  EXPECT_EQ(c.DNSProbeName(), "varno.internal");
}

struct LevelCase {
  std::optional<std::string> env;
  std::string level;
  std::optional<bool> enabled;
  std::string role;
  std::string want;
};

// Examples: "ful l" does not parse, the level is empty and enabled is true, so the server role
// gives "full". A role of "Server" gives "metrics", because the role is compared with exact case.
TEST_F(Effective, TelemetryLevel) {
  const LevelCase cases[] = {
      // The environment wins whatever the file says.
      {"FULL", "off", false, "laptop", "full"},
      {" Metrics ", "full", true, "server", "metrics"},
      {"\xc2\xa0system\xe2\x80\x83", "", std::nullopt, "laptop", "system"},
      {"off", "full", true, "server", "off"},
      // Unparsable or empty environment values fall through to the file.
      {"everything", "system", std::nullopt, "server", "system"},
      {"", "metrics", std::nullopt, "server", "metrics"},
      {"ful l", "", true, "server", "full"},
      // The file's level, trimmed and lower-cased, wins over enabled.
      {std::nullopt, "  System ", std::nullopt, "server", "system"},
      {std::nullopt, "full", false, "laptop", "full"},
      {std::nullopt, "OFF", true, "server", "off"},
      {std::nullopt, "Metrics\n", std::nullopt, "", "metrics"},
      // A level that is no level word falls through to enabled and the role.
      {std::nullopt, "verbose", true, "server", "full"},
      {std::nullopt, "verbose", std::nullopt, "server", "off"},
      // No telemetry keys: off for every role.
      {std::nullopt, "", std::nullopt, "server", "off"},
      {std::nullopt, "", std::nullopt, "cabinet", "off"},
      {std::nullopt, "", false, "server", "off"},
      // Enabled without a level: the role's default.
      {std::nullopt, "", true, "server", "full"},
      {std::nullopt, "", true, "cabinet", "metrics"},
      {std::nullopt, "", true, "laptop", "metrics"},
      {std::nullopt, "", true, "dev", "metrics"},
      {std::nullopt, "", true, "", "metrics"},
      {std::nullopt, "", true, "Server", "metrics"},
  };
  // Each case builds a fresh Config, so no level, enabled flag or role is carried over from the
  // case before it.
  for (const auto& tc : cases) {
    ScopedEnv env("VARNO_TELEMETRY_LEVEL", tc.env);
    Config c;
    c.Role = tc.role;
    c.Telemetry.Level = tc.level;
    c.Telemetry.Enabled = tc.enabled;
    EXPECT_EQ(c.TelemetryLevelEffective(), tc.want)
        << "env=" << tc.env.value_or("<unset>") << " level=\"" << tc.level << "\" role=\""
        << tc.role << "\"";
  }
}

// Only an empty field falls back to its default: "beta " keeps its trailing space and "
// probe.example" keeps its leading one.
TEST_F(Effective, UpdateChannelAndDnsProbeTakeTheFileTextAsItStands) {
  Config c;
  EXPECT_EQ(c.UpdateChannel(), "stable");
  EXPECT_EQ(c.DNSProbeName(), "varno.internal");
  c.Update.Channel = "beta ";
  c.Trust.DNSProbe = " probe.example";
  EXPECT_EQ(c.UpdateChannel(), "beta ");
  EXPECT_EQ(c.DNSProbeName(), " probe.example");
  c.Update.Channel = "nightly";
  EXPECT_EQ(c.UpdateChannel(), "nightly");
}

}  // namespace
}  // namespace varno::config
