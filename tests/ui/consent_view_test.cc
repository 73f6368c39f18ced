// The consent view in a real Tk, built from fixture configurations: the level selected, the
// sentences by role, where the data goes, and what Apply and Back call.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "command_recorder.h"
#include "panel/views/views.h"
#include "panel_access.h"
#include "scoped_override.h"
#include "setting_overrides.h"
#include "support.h"
#include "tk_support.h"

namespace varno::testing {
namespace {

using panel::PanelTestAccess;
using status::StatusReport;
using ::testing::ElementsAre;

// This is the monitoring text for laptop, dev and empty roles; server and cabinet get kServerWazuh
// instead.
const std::string kLaptopWazuh =
    "Wazuh on personal laptops is not available yet. It will be opt-in here, with the same kind "
    "of explanation.";
const std::string kServerWazuh =
    "Servers and cabinets run the Wazuh agent; it is managed by the daemon and not optional.";
// Index i matches radio button .root.lv.r<i> and its -value.
const char* const kLevels[] = {"off", "metrics", "system", "full"};

class ConsentViewTest : public TkTest {
 protected:
  // The configuration file's content, or nullopt for no file at all.
  void show(const StatusReport& r, const std::optional<std::string>& yaml) {
    // A nullopt YAML points at a path under a directory that does not exist, so the view finds no
    // file.
    const std::string path =
        yaml ? dir_.write("varno.yaml", *yaml) : dir_.path() + "/missing/varno.yaml";
    // The override ends when show returns, so the build and update that read the file must happen
    // inside it.
    ScopedOverride cfg(panel::configPath(), path);
    PanelTestAccess::setReport(p(), r);
    p().setView("consent");
    p().build();
    eval("update");
  }
  // The key of the one radio button that shows as selected.
  std::string selected() {
    // This joins every selected key with commas: two selected buttons give "metrics,full" and none
    // gives "", and both fail the comparison with one level.
    std::string out;
    for (int i = 0; i < 4; ++i) {
      if (eval(".root.lv.r" + std::to_string(i) + " instate selected") == "1") {
        out += (out.empty() ? "" : ",") + std::string(kLevels[i]);
      }
    }
    return out;
  }

  TempDir dir_;
  // env_ changes the environment the panel reads at each build, unlike the per-case ScopedEnv that
  // the table test unsets between cases.
  SettingOverrides env_;
};

// The report is always enrolled. An empty display name makes the sentence read "This machine is a
// …", and an empty role is shown as a laptop.
StatusReport report(const std::string& display, const std::string& role) {
  StatusReport r;
  r.Enrolled = true;
  r.Role = role;
  r.Identity.DisplayName = display;
  r.Identity.Role = role;
  return r;
}

// The table fixes the rules for choosing a level. An explicit level wins and is trimmed and
// lowercased (' METRICS ' becomes metrics). Without a level, enabled true gives full on a server
// and metrics on a laptop, while false or absent gives off. With no file, the level is off and
// VARNO_TELEMETRY_LEVEL is ignored, and an invalid role counts as no file. Otherwise the
// environment level (FULL) overrides the file's off.
TEST_F(ConsentViewTest, LevelSentenceEndpointsAndMonitoringByRoleAndConfiguration) {
  struct Case {
    std::string name;
    std::string display, role;
    std::optional<std::string> yaml;
    std::string envLevel;  // VARNO_TELEMETRY_LEVEL, "" for unset
    std::string level, sentence, metrics, logs, monitoring;
  };
  const std::vector<Case> cases = {
      {"laptop with level and both endpoints", "Front desk", "laptop",
       "role: laptop\ntelemetry:\n  level: system\n  prometheus_remote_write: "
       "http://prom.example:9090/api/v1/write\n  loki_push: http://loki.example:3100/x {y}\n",
       "", "system", "Front desk is a laptop. Monitoring beyond metrics is your choice.",
       "http://prom.example:9090/api/v1/write", "http://loki.example:3100/x {y}", kLaptopWazuh},
      {"server enabled without level", "web-03", "server",
       "role: server\ntelemetry:\n  enabled: true\n  loki_push: http://loki:3100\n", "", "full",
       "web-03 is a server.", "not configured", "http://loki:3100", kServerWazuh},
      {"laptop enabled without level", "pc", "laptop",
       "role: laptop\ntelemetry:\n  enabled: true\n", "", "metrics",
       "pc is a laptop. Monitoring beyond metrics is your choice.", "not configured",
       "not configured", kLaptopWazuh},
      {"switch false", "pc", "laptop", "role: laptop\ntelemetry:\n  enabled: false\n", "", "off",
       "pc is a laptop. Monitoring beyond metrics is your choice.", "not configured",
       "not configured", kLaptopWazuh},
      {"switch absent, server", "web-03", "server", "role: server\n", "", "off",
       "web-03 is a server.", "not configured", "not configured", kServerWazuh},
      {"dev, no display name", "", "dev", "role: dev\ntelemetry:\n  level: '  METRICS '\n", "",
       "metrics", "This machine is a dev.", "not configured", "not configured", kLaptopWazuh},
      {"empty role, no file", "", "", std::nullopt, "", "off", "This machine is a laptop.",
       "not configured", "not configured", kLaptopWazuh},
      {"cabinet, environment level", "cab-2", "cabinet",
       "role: cabinet\ntelemetry:\n  level: off\n", "FULL", "full", "cab-2 is a cabinet.",
       "not configured", "not configured", kServerWazuh},
      {"no file: environment not consulted", "cab-2", "cabinet", std::nullopt, "full", "off",
       "cab-2 is a cabinet.", "not configured", "not configured", kServerWazuh},
      {"invalid role: as no file", "pc", "laptop",
       "role: admin\ntelemetry:\n  level: full\n  loki_push: http://l\n", "system", "off",
       "pc is a laptop. Monitoring beyond metrics is your choice.", "not configured",
       "not configured", kLaptopWazuh},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<ScopedEnv> level;
    // Declared inside the loop, the environment level is restored before the next case, so an
    // unset level really is unset.
    if (!c.envLevel.empty()) level.emplace("VARNO_TELEMETRY_LEVEL", c.envLevel);
    show(report(c.display, c.role), c.yaml);

    // Both the Tcl variable and each radio button's state are checked, since the variable can be
    // right while the display shows another choice.
    EXPECT_EQ(eval("set ::tel_level"), c.level);
    EXPECT_EQ(selected(), c.level);
    EXPECT_EQ(text(".root.s"), c.sentence);
    EXPECT_EQ(text(".root.ep.v0"), c.metrics);
    EXPECT_EQ(text(".root.ep.v1"), c.logs);
    EXPECT_EQ(text(".root.wz.t"), c.monitoring);
  }
}

// Each level takes two grid rows: radio r_i in row 2i and its description d_i below it in row
// 2i+1, indented 22 pixels. The endpoint values sit in column 1, beside their keys.
TEST_F(ConsentViewTest, WidgetsRowsAndTexts) {
  show(report("Front desk", "laptop"),
       "role: laptop\ntelemetry:\n  level: metrics\n  prometheus_remote_write: http://p\n");

  EXPECT_EQ(text(".root.t"), "What leaves this machine");
  EXPECT_EQ(text(".root.lv"), "Telemetry level");
  EXPECT_EQ(text(".root.ep"), "Where it goes");
  EXPECT_EQ(text(".root.wz"), "Endpoint monitoring");

  const std::string titles[] = {"Off", "Metrics", "System", "Full"};
  const std::string texts[] = {
      "Nothing is sent. The agent still renews certificates and keeps DNS working.",
      "CPU, memory, disk and network counters every 15 seconds. No log lines ever leave the "
      "machine.",
      "Metrics plus logs from system services. Your user session, apps and shell are never "
      "included.",
      "Metrics plus every journald line. Meant for servers.",
  };
  for (int i = 0; i < 4; ++i) {
    const std::string r = ".root.lv.r" + std::to_string(i);
    const std::string d = ".root.lv.d" + std::to_string(i);
    EXPECT_EQ(text(r), titles[i]);
    EXPECT_EQ(eval(r + " cget -value"), kLevels[i]);
    EXPECT_EQ(eval(r + " cget -variable"), "::tel_level");
    EXPECT_EQ(gridInfo(r)["row"], std::to_string(2 * i));
    EXPECT_EQ(text(d), texts[i]);
    EXPECT_EQ(gridInfo(d)["row"], std::to_string(2 * i + 1));
    EXPECT_EQ(gridInfo(d)["padx"], "22 0");
  }

  const std::string labels[] = {"Metrics", "Logs", "Visible to"};
  for (int i = 0; i < 3; ++i) {
    const std::string n = std::to_string(i);
    EXPECT_EQ(text(".root.ep.k" + n), labels[i]);
    EXPECT_EQ(gridInfo(".root.ep.k" + n)["row"], n);
    EXPECT_EQ(gridInfo(".root.ep.v" + n)["row"], n);
    EXPECT_EQ(gridInfo(".root.ep.v" + n)["column"], "1");
  }
  EXPECT_EQ(text(".root.ep.v0"), "http://p");
  // "Visible to" is fixed text, whatever the configuration says.
  EXPECT_EQ(text(".root.ep.v2"), "the devops team in Grafana, tagged with this level");

  // Apply left of Back.
  EXPECT_EQ(text(".root.a.ok"), "Apply");
  EXPECT_EQ(text(".root.a.back"), "Back");
  // Button order is checked by screen x position after layout, not by creation order.
  EXPECT_LT(std::stoi(eval("winfo x .root.a.ok")), std::stoi(eval("winfo x .root.a.back")));
  EXPECT_EQ(text(".root.sb.t"), "Apply asks for your password once and restarts the agent");
  // This view's status bar has no .root.sb.r.
  EXPECT_FALSE(exists(".root.sb.r"));

  const std::string shot = screenshot("consent-view");
  // The screenshot goes to a fixed path, replacing the one left by any earlier run.
  std::filesystem::copy_file(shot, "/tmp/consent-view.png",
                             std::filesystem::copy_options::overwrite_existing);
}

TEST_F(ConsentViewTest, ApplyHandsOverTheSelectedLevelAndBackGoesToStatus) {
  show(report("pc", "laptop"), "role: laptop\n");
  CommandRecorder rec({"consent", "view"});
  // r2 is "system" (kLevels[2]). Apply hands that level to varno::consent, and Back calls
  // varno::view with status.
  eval(".root.lv.r2 invoke\n.root.a.ok invoke\n.root.a.back invoke");
  EXPECT_THAT(rec.calls(), ElementsAre(std::vector<std::string>{"consent", "system"},
                                       std::vector<std::string>{"view", "status"}));
}

TEST_F(ConsentViewTest, ARebuildDropsAnUnappliedChoiceAndRereadsTheFile) {
  // The override lives for the whole test here, so every later build reads this same file again.
  const std::string path = dir_.write("varno.yaml", "role: laptop\ntelemetry:\n  level: off\n");
  ScopedOverride cfg(panel::configPath(), path);
  PanelTestAccess::setReport(p(), report("pc", "laptop"));
  p().setView("consent");
  p().build();
  // This picks "full" on screen without applying it; the next build must forget it.
  eval(".root.lv.r3 invoke");
  EXPECT_EQ(eval("set ::tel_level"), "full");

  dir_.write("varno.yaml", "role: laptop\ntelemetry:\n  level: metrics\n");
  p().build();
  EXPECT_EQ(eval("set ::tel_level"), "metrics");
  EXPECT_EQ(selected(), "metrics");

  // An override in the panel's environment wins at every build, also once the file says
  // another level (as after an Apply).
  env_.set("VARNO_TELEMETRY_LEVEL", "system");
  p().build();
  EXPECT_EQ(selected(), "system");
  dir_.write("varno.yaml", "role: laptop\ntelemetry:\n  level: full\n");
  p().build();
  EXPECT_EQ(selected(), "system");
}

}  // namespace
}  // namespace varno::testing
