// The settings view's Apply in a real Tk, through the real varno::apply down to the fake
// privilege prompt: exactly which key=value words reach it, and when nothing runs at all.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "action_fixture.h"
#include "base/fleet.h"
#include "config/config.h"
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

// The words of every non-blank setting of a form that shows the built-in values but `role`.
std::string builtInWords(const std::string& role) {
  return "'telemetry.level=off' 'telemetry.journal_max_age=12h' 'update.enabled=true' "
         "'update.channel=stable' 'trust.enabled=true' 'trust.manage_dns=true' "
         "'trust.dns_probe=" +
         kDomain + "' 'manage_nebula=true' 'nebula_dir=/etc/nebula-varno' 'role=" + role +
         "' 'provision_url=" + kCertService + "'";
}

class SettingsApplyTest : public ActionTest {
 protected:
  // Builds the settings view from the file at `path`.
  void showPath(const std::string& path) {
    path_.emplace(panel::configPath(), path);
    p().setView("settings");
    p().build();
    eval("update");
  }
  // Builds the settings view from a file with `yaml` as its content.
  void show(const std::string& yaml) { showPath(dir.write("varno.yaml", yaml)); }
  void set(const std::string& key, const std::string& value) {
    eval("set " + panel::settingsVar(key) + " " + panel::q(value));
  }
  // Builds the settings view without a file and returns the width it asks for.
  int showWithoutFile() {
    showPath(dir.path() + "/missing/varno.yaml");
    return width();
  }
  int width() { return std::stoi(eval("update idletasks\nwinfo reqwidth .root")); }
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
  EXPECT_THAT(calls(), ElementsAre(prompt(builtInWords("server"))));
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

TEST_F(SettingsApplyTest, AFieldShownWithAValueAndNowBlankStopsTheWholeApplyBeforeThePrompt) {
  const std::string prometheus =
      "role: server\n"
      "telemetry:\n"
      "  prometheus_remote_write: http://prom.example:9090/api/v1/write\n";
  struct Case {
    std::string name;
    std::optional<std::string> yaml;  // nullopt: no file
    std::string key, value, status;
  };
  const Case cases[] = {
      {"Cleared", prometheus, "telemetry.prometheus_remote_write", "",
       "Nothing applied: Prometheus can't be emptied here"},
      {"UnicodeBlanksLeft", prometheus, "telemetry.prometheus_remote_write",
       " \t\u00a0\u3000\u2028", "Nothing applied: Prometheus can't be emptied here"},
      {"BuiltInValueOfAnUnreadableFile", "role: Server\n", "nebula_dir", "",
       "Nothing applied: Nebula dir can't be emptied here"},
      {"BuiltInValueWithoutAFile", std::nullopt, "telemetry.journal_max_age", "  ",
       "Nothing applied: Journal age can't be emptied here"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.yaml) {
      show(*c.yaml);
    } else {
      showWithoutFile();
    }
    set("update.channel", "beta");
    set(c.key, c.value);
    EXPECT_EQ(apply(), c.status);
    waitIdle();
    EXPECT_THAT(calls(), IsEmpty());
    std::filesystem::remove(log);
  }

  // The value given back, Apply goes ahead.
  show(prometheus);
  set("telemetry.prometheus_remote_write", "");
  EXPECT_EQ(apply(), "Nothing applied: Prometheus can't be emptied here");
  set("telemetry.prometheus_remote_write", "http://prom.example:9090/api/v1/write");
  EXPECT_EQ(apply(), "Applying settings\u2026");
  waitIdle();
  ASSERT_EQ(calls().size(), 1u);
  EXPECT_THAT(calls()[0].argv[3],
              ::testing::HasSubstr(
                  " 'telemetry.prometheus_remote_write=http://prom.example:9090/api/v1/write' "));
}

TEST_F(SettingsApplyTest, AnUntouchedFileValueCountsAsUnchangedWhateverCharactersSurroundIt) {
  // Characters that Tcl's own trim takes for white space, and the panel's does not.
  const std::pair<std::string, std::string> cases[] = {
      {"TrailingZeroWidthSpace", "http://l\\nrole=cabinet\\u200B"},
      {"LeadingByteOrderMark", "\\uFEFFhttp://l\\nrole=cabinet"},
      {"TrailingMongolianVowelSeparator", "http://l\\nrole=cabinet\\u180E"},
      {"TrailingNul", "http://l\\nrole=cabinet\\0"},
  };
  for (const auto& [name, loki] : cases) {
    SCOPED_TRACE(name);
    show("role: server\ntelemetry:\n  loki_push: \"" + loki + "\"\n");
    EXPECT_EQ(apply(), "Applying settings\u2026");
    waitIdle();
    EXPECT_THAT(calls(), ElementsAre(prompt(builtInWords("server"))));
    std::filesystem::remove(log);
  }
}

const std::string kSubtitle =
    "Written to /etc/varno/varno.yaml as root, then the agent restarts so it applies now.";

TEST_F(SettingsApplyTest, AFileThatCannotBeLoadedIsNamedAndOnlyChangesAreWritten) {
  struct Case {
    std::string name;
    std::optional<std::string> yaml;  // nullopt: a directory where the file should be
    std::string reason;               // "": whatever the loader says
  };
  const Case cases[] = {
      {"RoleRefused", "role: Server\nnebula_dir: /srv/nebula\nupdate:\n  channel: beta\n",
       "config: invalid role \"Server\", must be one of [server cabinet laptop dev]"},
      {"NotYaml", "role: [server\n", ""},
      {"ALongRole", "role: " + std::string(300, 'x') + "\n", ""},
      {"ADirectory", std::nullopt, ""},
  };
  const int formWidth = showWithoutFile();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = dir.path() + "/varno.yaml";
    std::filesystem::remove_all(file);
    if (c.yaml) {
      show(*c.yaml);
    } else {
      std::filesystem::create_directory(file);
      showPath(file);
    }
    auto loaded = config::Load(file);
    ASSERT_FALSE(loaded);
    const std::string reason = c.reason.empty() ? loaded.error().message : c.reason;
    EXPECT_EQ(text(".root.s"), kSubtitle + "\nCould not read " + panel::configPath() + ": " +
                                   reason +
                                   "\nBuilt-in values are shown; Apply writes only the settings "
                                   "you change.");
    EXPECT_EQ(eval("set ::cfg_role"), "laptop");
    // The notice wraps rather than widen the view beyond the form (the view itself may gain a
    // scroll bar when the notice makes it taller than the screen).
    EXPECT_LE(std::stoi(eval("winfo reqwidth .root.s")), formWidth);
    (void)screenshot("settings-unreadable-" + c.name);

    // Nothing changed: nothing runs, and the status bar says so.
    EXPECT_EQ(apply(), "Nothing to apply: no setting was changed");
    waitIdle();
    EXPECT_THAT(calls(), IsEmpty());

    // Only what the user changed reaches the prompt; a field shown blank and left blank is
    // left out as ever.
    set("update.channel", "beta");
    set("role", " server ");
    set("telemetry.loki_push", "http://loki:3100/loki/api/v1/push");
    set("nebula_service", "  ");
    EXPECT_EQ(apply(), "Applying settings\u2026");
    waitIdle();
    EXPECT_THAT(calls(),
                ElementsAre(prompt("'telemetry.loki_push=http://loki:3100/loki/api/v1/push' "
                                   "'update.channel=beta' 'role=server'")));
    std::filesystem::remove(log);
  }
}

TEST_F(SettingsApplyTest, WithoutAFileEverySettingIsWrittenAsBefore) {
  showWithoutFile();
  EXPECT_EQ(text(".root.s"), kSubtitle);
  EXPECT_EQ(apply(), "Applying settings\u2026");
  waitIdle();
  EXPECT_THAT(calls(), ElementsAre(prompt(builtInWords("laptop"))));
}

}  // namespace
}  // namespace varno::testing
