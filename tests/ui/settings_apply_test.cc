// The settings view's Apply in a real Tk, through the real varno::apply down to the fake
// privilege prompt: exactly which key=value words reach it, and when nothing runs at all.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "action_fixture.h"
#include "base/fleet.h"
#include "panel/tcl_bridge.h"
#include "panel/views/views.h"
#include "scoped_override.h"
#include "setting_overrides.h"

namespace varno::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

const std::string kDomain(base::kFleetDomain);
const std::string kCertService(base::kCertServiceURL);

// The prompt's call for a "config set" of `words`.
FakeCall prompt(const std::string& words) {
  return FakeCall{{"pkexec", "sh", "-c",
                   "/usr/bin/varno config set " + words + " && systemctl restart varno-agentd"},
                  ""};
}

class SettingsApplyTest : public ActionTest {
 protected:
  // Builds the settings view from a file with `yaml` as its content.
  void show(const std::string& yaml) {
    path_.emplace(panel::configPath(), dir.write("varno.yaml", yaml));
    p().setView("settings");
    p().build();
    eval("update");
  }
  void set(const std::string& key, const std::string& value) {
    eval("set " + panel::settingsVar(key) + " " + panel::q(value));
  }
  // Presses Apply and returns the status text right after it, before any worker could
  // change it.
  std::string apply() { return eval(".root.a.ok invoke\n.root.sb.t cget -text"); }

  SettingOverrides overrides_;
  std::optional<ScopedOverride<std::string>> path_;
};

const std::string kLokiWithLineBreak =
    "role: server\n"
    "telemetry:\n"
    "  loki_push: \"http://l\\nrole=cabinet\"\n";

TEST_F(SettingsApplyTest, AFileValueWithALineBreakLeftAsItIsStaysOutOfApply) {
  show(kLokiWithLineBreak);
  EXPECT_EQ(eval("set ::cfg_telemetry_loki_push"), "http://l\nrole=cabinet");

  EXPECT_EQ(apply(), "Applying settings\u2026");
  waitIdle();
  EXPECT_THAT(
      calls(),
      ElementsAre(prompt("'telemetry.level=off' 'telemetry.journal_max_age=12h' "
                         "'update.enabled=true' 'update.channel=stable' 'trust.enabled=true' "
                         "'trust.manage_dns=true' 'trust.dns_probe=" +
                         kDomain +
                         "' 'manage_nebula=true' 'nebula_dir=/etc/nebula-varno' "
                         "'role=server' 'provision_url=" +
                         kCertService + "'")));
}

TEST_F(SettingsApplyTest, AValueGivenALineBreakStopsTheWholeApplyBeforeThePrompt) {
  struct Case {
    std::string key, value, status;
  };
  const Case cases[] = {
      {"telemetry.prometheus_remote_write", "http://p:9090/api/v1/write\nrole=laptop",
       "Nothing applied: Prometheus contains a line break"},
      {"telemetry.loki_push", "http://l\nrole=laptop",
       "Nothing applied: Loki contains a line break"},
      {"nebula_service", "a\r\nb", "Nothing applied: Nebula unit contains a line break"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    show(kLokiWithLineBreak);
    set("update.channel", "beta");
    set(c.key, c.value);
    EXPECT_EQ(apply(), c.status);
    waitIdle();
    EXPECT_THAT(calls(), IsEmpty());
  }

  // A line break only at the end, as a paste often brings, is trimmed like any blank.
  show("role: server\n");
  set("telemetry.prometheus_remote_write", "http://p:9090/api/v1/write\n");
  EXPECT_EQ(apply(), "Applying settings\u2026");
  waitIdle();
  ASSERT_EQ(calls().size(), 1u);
  EXPECT_THAT(
      calls()[0].argv[3],
      ::testing::HasSubstr(" 'telemetry.prometheus_remote_write=http://p:9090/api/v1/write' "));
}

}  // namespace
}  // namespace varno::testing
