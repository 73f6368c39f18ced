// The settings view in a real Tk, built from fixture configurations: the fourteen settings,
// their widgets and values, varnoCollect's lines and what Apply, Revert and Back do.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/fleet.h"
#include "command_recorder.h"
#include "panel/views/views.h"
#include "panel_access.h"
#include "scoped_override.h"
#include "setting_overrides.h"
#include "support.h"
#include "tk_support.h"

namespace varno::testing {
namespace {

using ::testing::ElementsAre;

// These are the built-in fallbacks for trust.dns_probe and provision_url, as kBuiltInLines and
// EmptyFileValuesShowTheirFallbacks expect them.
const std::string kDomain(base::kFleetDomain);
const std::string kCertService(base::kCertServiceURL);

// Sets every one of the fourteen settings, most of them away from their built-in values, so
// collect() can tell values read from the file apart from fallbacks.
const std::string kFullConfig =
    "role: server\n"
    "provision_url: https://ca.example.org\n"
    "nebula_dir: /srv/nebula\n"
    "manage_nebula: false\n"
    "nebula_service: nebula-varno0.service\n"
    "update:\n  enabled: true\n  channel: beta\n"
    "telemetry:\n  level: system\n  prometheus_remote_write: http://prom:9090/api/v1/write\n"
    "  loki_push: http://loki:3100/loki/api/v1/push\n  journal_max_age: 24h\n"
    "trust:\n  enabled: false\n  manage_dns: true\n  dns_probe: probe.example.org\n";

// Each test points panel::configPath at a file in its own TempDir, and sets VARNO_* variables
// through env_ to show which ones the view honours.
class SettingsViewTest : public TkTest {
 protected:
  // Builds the view from the given file content, or with no file at all.
  void show(const std::optional<std::string>& yaml) {
    // emplace replaces any earlier override, so a second show() in one test points the view at the
    // new path. Without yaml, the path lies inside a subdirectory that the code never creates, so
    // the view finds no file.
    path_.emplace(panel::configPath(),
                  yaml ? dir_.write("varno.yaml", *yaml) : dir_.path() + "/missing/varno.yaml");
    p().setView("settings");
    // Building runs after the path override, so the view reads the file chosen above.
    p().build();
    // Processes pending events so geometry queries such as winfo x see the finished layout.
    eval("update");
  }
  // Reads the Tcl global behind a setting; settingsVar maps, for example, telemetry.loki_push to
  // ::cfg_telemetry_loki_push, as the globals set in
  // CollectHandsEveryValueAsItStandsAndSplitsNothingItself show.
  std::string var(const std::string& key) { return eval("set " + panel::settingsVar(key)); }
  // varnoCollect returns one key=value line per setting, in the form's group order, with blank
  // values kept.
  std::string collect() { return eval("varnoCollect"); }

  TempDir dir_;
  SettingOverrides env_;
  std::optional<ScopedOverride<std::string>> path_;
};

// What collect() and Apply yield with no file: all fourteen lines, including the three that have
// no fallback and stay blank.
const std::string kBuiltInLines =
    "telemetry.level=off\n"
    "telemetry.prometheus_remote_write=\n"
    "telemetry.loki_push=\n"
    "telemetry.journal_max_age=12h\n"
    "update.enabled=true\n"
    "update.channel=stable\n"
    "trust.enabled=true\n"
    "trust.manage_dns=true\n"
    "trust.dns_probe=" +
    kDomain +
    "\n"
    "manage_nebula=true\n"
    "nebula_dir=/etc/nebula-varno\n"
    "nebula_service=\n"
    "role=laptop\n"
    "provision_url=" +
    kCertService;

TEST_F(SettingsViewTest, WithoutAConfigurationTheBuiltInValuesWhateverTheEnvironment) {
  // These overrides are set before the build, yet every widget below still shows the built-in
  // value.
  env_.set("VARNO_UPDATE_ENABLED", "false");
  env_.set("VARNO_TELEMETRY_LEVEL", "full");
  env_.set("VARNO_MANAGE_NEBULA", "0");
  show(std::nullopt);

  EXPECT_EQ(var("telemetry.level"), "off");
  EXPECT_EQ(eval(".root.g0.v0 get"), "off");
  EXPECT_EQ(var("telemetry.prometheus_remote_write"), "");
  EXPECT_EQ(var("telemetry.loki_push"), "");
  EXPECT_EQ(eval(".root.g0.v3 get"), "12h");
  EXPECT_EQ(eval(".root.g1.v0 instate selected"), "1");
  EXPECT_EQ(eval(".root.g3.v0 instate selected"), "1");
  EXPECT_EQ(var("nebula_service"), "");
  EXPECT_EQ(eval(".root.g4.v0 get"), "laptop");
  EXPECT_EQ(eval(".root.g4.v1 get"), kCertService);

  // Apply with no edits: all fourteen settings as they stand, no unchanged ones, and the
  // eleven shown with a value as the ones that must not be emptied (the three empty fields
  // stay out of the command line, as settings_apply_test shows).
  CommandRecorder rec({"apply"});
  // The recorder catches the apply command, so varno::apply never runs; its record is the command
  // name, the collected lines, the unchanged keys and the keys that must not be emptied.
  eval(".root.a.ok invoke");
  EXPECT_THAT(rec.calls(), ElementsAre(std::vector<std::string>{
                               "apply", kBuiltInLines, "",
                               "telemetry.level telemetry.journal_max_age update.enabled "
                               "update.channel trust.enabled trust.manage_dns trust.dns_probe "
                               "manage_nebula nebula_dir role provision_url"}));

  // The copy overwrites any earlier one, so a rerun leaves the latest screenshot at the fixed
  // path.
  const std::string shot = screenshot("settings-view");
  std::filesystem::copy_file(shot, "/tmp/settings-view.png",
                             std::filesystem::copy_options::overwrite_existing);
}

TEST_F(SettingsViewTest, ALoadedConfigurationShowsItsEffectiveValues) {
  env_.set("VARNO_UPDATE_ENABLED", "false");  // beats the file's true
  env_.set("VARNO_TRUST_ENABLED", "yes");     // does not parse: the file's false stays
  show(kFullConfig);

  // Auto-update is off because the environment's false beats the file's true; Web CA is off from
  // the file alone.
  EXPECT_EQ(eval(".root.g1.v0 instate selected"), "0");
  EXPECT_EQ(eval(".root.g2.v0 instate selected"), "0");
  EXPECT_EQ(eval(".root.g2.v1 instate selected"), "1");
  EXPECT_EQ(eval(".root.g3.v0 instate selected"), "0");
  // The collected lines carry the effective values, with update.enabled=false taken from the
  // environment and not from the file.
  EXPECT_EQ(collect(),
            "telemetry.level=system\n"
            "telemetry.prometheus_remote_write=http://prom:9090/api/v1/write\n"
            "telemetry.loki_push=http://loki:3100/loki/api/v1/push\n"
            "telemetry.journal_max_age=24h\n"
            "update.enabled=false\n"
            "update.channel=beta\n"
            "trust.enabled=false\n"
            "trust.manage_dns=true\n"
            "trust.dns_probe=probe.example.org\n"
            "manage_nebula=false\n"
            "nebula_dir=/srv/nebula\n"
            "nebula_service=nebula-varno0.service\n"
            "role=server\n"
            "provision_url=https://ca.example.org");

  // Ticking a check button writes the word Apply hands over.
  eval(".root.g1.v0 invoke");
  // The variable holds the word true or false, not 1 or 0, so the line reaches Apply as written.
  EXPECT_EQ(var("update.enabled"), "true");
}

TEST_F(SettingsViewTest, EmptyFileValuesShowTheirFallbacks) {
  // Each empty string is treated as unset: settings with a fallback show it, and those without one
  // stay blank.
  show(
      "role: cabinet\nnebula_dir: ''\nprovision_url: ''\nnebula_service: ''\n"
      "update:\n  channel: ''\ntrust:\n  dns_probe: ''\n"
      "telemetry:\n  enabled: true\n  journal_max_age: ''\n  loki_push: ''\n");
  EXPECT_EQ(var("update.channel"), "stable");
  EXPECT_EQ(var("trust.dns_probe"), kDomain);
  EXPECT_EQ(var("telemetry.journal_max_age"), "12h");
  EXPECT_EQ(var("nebula_dir"), "/etc/nebula-varno");
  EXPECT_EQ(var("provision_url"), kCertService);
  // Loki and Nebula unit have no fallback, so an empty file value shows as an empty field.
  EXPECT_EQ(var("telemetry.loki_push"), "");
  EXPECT_EQ(var("nebula_service"), "");
  EXPECT_EQ(var("telemetry.level"), "metrics");  // enabled, no level, role cabinet
}

TEST_F(SettingsViewTest, ValuesOutsideTheChoicesAreShownAndWrittenBack) {
  show("role: dev\nupdate:\n  channel: nightly\n");
  EXPECT_EQ(eval(".root.g4.v0 get"), "dev");
  // A readonly combobox still shows dev even though dev is not among its choices.
  EXPECT_EQ(eval(".root.g4.v0 cget -state"), "readonly");
  EXPECT_EQ(eval(".root.g1.v1 get"), "nightly");
  const std::string lines = collect();
  // Surrounding newlines make the search match a whole line; neither role nor update.channel is
  // the first or last line.
  EXPECT_NE(lines.find("\nrole=dev\n"), std::string::npos) << lines;
  EXPECT_NE(lines.find("\nupdate.channel=nightly\n"), std::string::npos) << lines;
}

TEST_F(SettingsViewTest, TclSpecialsInAValueAreShownAndWrittenBackLiterally) {
  const std::string value = "unit \"b\" $c [exec touch " + dir_.path() + "/ran] e\\f {g";
  show("role: laptop\nnebula_service: '" + value + "'\n");

  EXPECT_EQ(var("nebula_service"), value);
  EXPECT_EQ(eval(".root.g3.v2 get"), value);
  CommandRecorder rec({"apply"});
  eval(".root.a.ok invoke");
  const auto calls = rec.calls();
  ASSERT_EQ(calls.size(), 1u);
  // One element of the list varno::apply takes.
  EXPECT_NE(
      eval("lsearch -exact " + panel::q(calls[0][1]) + " " + panel::q("nebula_service=" + value)),
      "-1")
      << calls[0][1];
  EXPECT_FALSE(std::filesystem::exists(dir_.path() + "/ran"));
}

TEST_F(SettingsViewTest, CollectHandsEveryValueAsItStandsAndSplitsNothingItself) {
  show(std::nullopt);
  // Blanks every cfg_ global, so each of the fourteen lines ends in "=" with nothing after it.
  eval("foreach v [info globals cfg_*] {set ::$v {}}");
  EXPECT_EQ(collect(),
            "telemetry.level=\ntelemetry.prometheus_remote_write=\ntelemetry.loki_push=\n"
            "telemetry.journal_max_age=\nupdate.enabled=\nupdate.channel=\ntrust.enabled=\n"
            "trust.manage_dns=\ntrust.dns_probe=\nmanage_nebula=\nnebula_dir=\nnebula_service=\n"
            "role=\nprovision_url=");

  // Padding, a tab and a newline; collect braces each such line as a single list element and keeps
  // the characters exactly as set.
  eval(
      "set ::cfg_role {  server  }\nset ::cfg_nebula_dir \" \\t \"\n"
      "set ::cfg_telemetry_loki_push {  http://l x  }\nset ::cfg_nebula_service \"a\\nb\"");
  // One setting a line, each one element of a Tcl list; varno::apply trims.
  EXPECT_EQ(collect(),
            "telemetry.level=\ntelemetry.prometheus_remote_write=\n"
            "{telemetry.loki_push=  http://l x  }\n"
            "telemetry.journal_max_age=\nupdate.enabled=\nupdate.channel=\ntrust.enabled=\n"
            "trust.manage_dns=\ntrust.dns_probe=\nmanage_nebula=\n{nebula_dir= \t }\n"
            "{nebula_service=a\nb}\n{role=  server  }\nprovision_url=");
}

TEST_F(SettingsViewTest, WidgetPathsRowsLabelsAndHints) {
  show(std::nullopt);
  const std::string titles[] = {"Telemetry", "Updates", "Trust and DNS", "Mesh", "Identity"};
  // The groups g0 to g4 follow the order of the collected lines: telemetry, updates, trust, mesh,
  // identity.
  for (int g = 0; g < 5; ++g) EXPECT_EQ(text(".root.g" + std::to_string(g)), titles[g]);
  EXPECT_EQ(text(".root.t"), "Settings");
  EXPECT_EQ(text(".root.s"),
            "Written to /etc/varno/varno.yaml as root, then the agent restarts so it applies now.");

  struct Item {
    std::string path;  // group path and index, e.g. ".root.g0" and "0"
    std::string label, widget, hint;
  };
  const Item items[] = {
      {".root.g0|0", "Level", "TCombobox", "what leaves this machine; see the consent view"},
      {".root.g0|1", "Prometheus", "TEntry", "http://\u2026:9090/api/v1/write"},
      {".root.g0|2", "Loki", "TEntry", "http://\u2026:3100/loki/api/v1/push"},
      {".root.g0|3", "Journal age", "TEntry", "e.g. 12h"},
      {".root.g1|0", "Auto-update", "TCheckbutton", ""},
      {".root.g1|1", "Channel", "TCombobox", ""},
      {".root.g2|0", "Web CA + DNS", "TCheckbutton",
       "keeps the browser root CA current and repairs .internal DNS"},
      {".root.g2|1", "Manage DNS", "TCheckbutton",
       "off: web CA only; for hosts without systemd-resolved or with their own .internal DNS"},
      {".root.g2|2", "DNS probe", "TEntry", "name resolved as the health check"},
      {".root.g3|0", "Manage Nebula", "TCheckbutton", "servers and cabinets: apply signed policy"},
      {".root.g3|1", "Nebula dir", "TEntry", ""},
      {".root.g3|2", "Nebula unit", "TEntry", "e.g. nebula-varno0.service"},
      {".root.g4|0", "Role", "TCombobox", ""},
      {".root.g4|1", "Provision", "TEntry", ""},
  };
  for (const auto& it : items) {
    // Splits the item's path, for example ".root.g0|3", into the group path ".root.g0" and the
    // index 3.
    const std::string g = it.path.substr(0, it.path.find('|'));
    const int i = std::stoi(it.path.substr(it.path.find('|') + 1));
    const std::string n = std::to_string(i);
    SCOPED_TRACE(g + " " + n);
    EXPECT_EQ(text(g + ".k" + n), it.label);
    // Label and value share row 2*i and any hint sits on row 2*i+1, so each setting takes two grid
    // rows whether it has a hint or not.
    EXPECT_EQ(gridInfo(g + ".k" + n)["row"], std::to_string(2 * i));
    EXPECT_EQ(eval("winfo class " + g + ".v" + n), it.widget);
    EXPECT_EQ(gridInfo(g + ".v" + n)["row"], std::to_string(2 * i));
    // Entries stretch across their column, while check buttons and comboboxes stay at its left
    // edge.
    EXPECT_EQ(gridInfo(g + ".v" + n)["sticky"], it.widget == "TEntry" ? "ew" : "w");
    if (it.hint.empty()) {
      // A setting with no hint gets no .h widget at all, not an empty one.
      EXPECT_FALSE(exists(g + ".h" + n));
    } else {
      EXPECT_EQ(text(g + ".h" + n), it.hint);
      EXPECT_EQ(gridInfo(g + ".h" + n)["row"], std::to_string(2 * i + 1));
    }
  }
  // These are the offered choices; values outside them still show, as
  // ValuesOutsideTheChoicesAreShownAndWrittenBack proves.
  EXPECT_EQ(eval(".root.g0.v0 cget -values"), "off metrics system full");
  EXPECT_EQ(eval(".root.g1.v1 cget -values"), "stable beta");
  EXPECT_EQ(eval(".root.g4.v0 cget -values"), "laptop server cabinet");

  // Apply, Revert, Back from left to right.
  EXPECT_EQ(text(".root.a.ok"), "Apply");
  EXPECT_EQ(text(".root.a.rev"), "Revert");
  EXPECT_EQ(text(".root.a.back"), "Back");
  // The x positions are only valid after the update that show() runs.
  const int ok = std::stoi(eval("winfo x .root.a.ok"));
  const int rev = std::stoi(eval("winfo x .root.a.rev"));
  const int back = std::stoi(eval("winfo x .root.a.back"));
  EXPECT_LT(ok, rev);
  EXPECT_LT(rev, back);
  EXPECT_EQ(text(".root.sb.t"),
            "Environment overrides (VARNO_*) beat these values and are not shown here");
  // Only the .t text is expected on this view's status bar; no .r widget is built there.
  EXPECT_FALSE(exists(".root.sb.r"));
}

TEST_F(SettingsViewTest, RevertRereadsTheFileAndBackGoesToStatus) {
  show("role: server\n");
  // These edits never reach the file; Revert must discard them.
  eval("set ::cfg_role cabinet\nset ::cfg_nebula_dir /elsewhere");
  // The file is rewritten after the build, so Revert is expected to show the new content, not the
  // values first shown.
  dir_.write("varno.yaml", "role: laptop\nnebula_dir: /opt/n\n");
  // The update lets the rebuilt widgets settle before the variables are read.
  eval(".root.a.rev invoke\nupdate");
  EXPECT_EQ(var("role"), "laptop");
  EXPECT_EQ(var("nebula_dir"), "/opt/n");
  // Revert rebuilds in place and leaves the view on settings.
  EXPECT_EQ(p().currentView(), "settings");

  CommandRecorder rec({"view"});
  // Back only issues "view status"; the recorder catches it, so no switch happens.
  eval(".root.a.back invoke");
  EXPECT_THAT(rec.calls(), ElementsAre(std::vector<std::string>{"view", "status"}));
}

}  // namespace
}  // namespace varno::testing
