// The real panel on an enrolled machine: the window, the status view, the refresh, the exit.
#include <string>
#include <utility>
#include <vector>

#include "e2e_test_base.h"

namespace varno::testing {
namespace {

using namespace std::chrono_literals;

class StatusWindow : public E2ETest {};

TEST_F(StatusWindow, ShowsTheMachineFollowsItsChangesAndExitsCleanly) {
  writeMachine(m, MachineShape{});
  ASSERT_NO_FATAL_FAILURE(start(".root.sec"));
  PanelProcess& p = panel();

  EXPECT_EQ(p.send("wm title ."), "Varno");
  EXPECT_EQ(p.send("wm state ."), "normal");
  expectTexts({
      {".root.h.t", "dana-laptop  (WS-07)"},
      {".root.h.s", "laptop  ·  Dana Kovač  ·  agent 0.9.5"},
      {".root.h.ip.a", "10.42.7.19"},
      {".root.h.ip.i", "nebula0"},
  });
  // A healthy machine has nothing to fix.
  EXPECT_EQ(p.send("winfo exists .root.p"), "0");

  // Every row as the fixture makes it: {box, row, value, state icon}.
  const std::vector<std::tuple<int, int, std::string, std::string>> rows = {
      {0, 0, "up on nebula0", "ic_ok"},
      {0, 1, "varno.internal resolves", "ic_ok"},
      {2, 0, "off", "ic_info"},
      {2, 1, "not on laptops yet", "ic_info"},
      {3, 0, "running, starts at boot", "ic_ok"},
      {3, 1, "stable channel, timer on", "ic_info"},
      {3, 2, "none configured", "ic_info"},
  };
  for (const auto& [box, row, value, icon] : rows) {
    std::string base = ".root.sec.s" + std::to_string(box);
    SCOPED_TRACE(base + " row " + std::to_string(row));
    EXPECT_EQ(p.send(base + ".v" + std::to_string(row) + " cget -text"), value);
    EXPECT_EQ(p.send(base + ".i" + std::to_string(row) + " cget -image"), icon);
  }
  // The certificates were made a moment before the panel measured them.
  for (int row : {0, 1}) {
    std::string v = p.send(".root.sec.s1.v" + std::to_string(row) + " cget -text");
    EXPECT_EQ(v.rfind("199 days left  ·  ", 0), 0u) << v;
    EXPECT_EQ(p.send(".root.sec.s1.i" + std::to_string(row) + " cget -image"), "ic_ok");
  }
  std::string lastRun = p.send(".root.sec.s3.v3 cget -text");
  EXPECT_NE(lastRun.find("  ·  all steps ok"), std::string::npos) << lastRun;
  EXPECT_EQ(p.send(".root.sb.r cget -text"), "4c1f0a9e7d3b");
  std::string live = p.send(".root.sb.t cget -text");
  EXPECT_EQ(live.rfind("Live  ·  updated ", 0), 0u) << live;
  p.screenshot("status");

  // The agent stops: the next refresh cycles redraw the view with the problem and its fix.
  setUnit(m, "varno-agentd", "inactive", "enabled");
  auto service = p.waitForText(".root.sec.s3.v0 cget -text", "not running", 12s);
  EXPECT_TRUE(service.ok) << "still showing: " << service.last;
  EXPECT_EQ(p.send(".root.sec.s3.i0 cget -image"), "ic_fail");
  expectTexts({
      {".root.p.f0.t", "The agent service isn't running"},
      {".root.p.f0.b", "Start agent"},
  });
  p.screenshot("status-problem");

  // Closing the window ends the process at once, successfully. The send itself may fail
  // when the process goes before it answers.
  (void)p.trySend("destroy .");
  EXPECT_EQ(p.waitExit(15s), std::optional<int>(0));
  EXPECT_EQ(p.stdoutText(), "");
}

TEST_F(StatusWindow, TextsFarWiderThanTheScreenNeitherEndTheProcessNorWidenTheWindow) {
  // A name in the agent's files that alone would ask for a window of 32,768 px and more, where
  // X refuses the window's pixmaps and Xlib ends the process.
  MachineShape shape;
  shape.alias = "desk-" + std::string(2200, 'w');
  shape.extraYaml = "  dns_probe: probe-" + std::string(4000, 'p') + ".varno.internal\n";
  writeMachine(m, shape);
  const std::string step = "step-" + std::string(4000, 's');
  const std::string lastRun = m.varlibDir() + "/varno/last-run.json";
  std::string record = readFile(lastRun);
  record = record.substr(0, record.find("\"steps\":[")) + "\"steps\":[{\"name\":\"" + step +
           "\",\"result\":\"fail\"}]}\n";
  m.writeVarlib("varno/last-run.json", record);

  ASSERT_NO_FATAL_FAILURE(start(".root.sec"));
  PanelProcess& p = panel();
  p.send("update");  // the window's first layout done
  EXPECT_EQ(p.send("wm state ."), "normal");
  const std::string fits =
      "expr {[winfo width .] <= [winfo screenwidth .] && "
      "[winfo height .] <= [winfo screenheight .]}";
  EXPECT_EQ(p.send(fits), "1") << p.send("wm geometry .");
  const std::string title = p.send(".root.h.t cget -text");
  EXPECT_TRUE(title.starts_with("desk-www")) << title;
  EXPECT_TRUE(title.ends_with("\u2026")) << title;
  EXPECT_EQ(p.send("expr {[winfo reqwidth .root.h.t] <= [winfo width .root.h.t]}"), "1");
  // Wrapped to a few lines, and cut where they do not hold it all.
  const std::string probe = p.send(".root.sec.s0.v1 cget -text");
  EXPECT_TRUE(probe.starts_with("probe-ppp")) << probe;
  EXPECT_TRUE(probe.ends_with("p\u2026")) << probe;
  EXPECT_EQ(p.send("expr {[winfo reqwidth .root.sec.s0.v1] <= [winfo width .root.sec.s0.v1]}"),
            "1");
  std::string titles;
  for (int i = 0; p.send("winfo exists .root.p.f" + std::to_string(i)) == "1"; ++i) {
    titles += p.send(".root.p.f" + std::to_string(i) + ".t cget -text") + "\n";
  }
  EXPECT_NE(titles.find("Last run: step-sss"), std::string::npos) << titles;
  EXPECT_NE(titles.find("s\u2026\n"), std::string::npos) << titles;
  p.screenshot("status-texts-wider-than-the-screen");

  // The consent view names the machine too.
  ASSERT_NO_FATAL_FAILURE(press(".root.a.con", ".root.lv"));
  EXPECT_EQ(p.send(fits), "1") << p.send("wm geometry .");
  EXPECT_TRUE(p.send(".root.s cget -text").ends_with("\u2026"));

  (void)p.trySend("destroy .");
  EXPECT_EQ(p.waitExit(15s), std::optional<int>(0));
}

TEST_F(StatusWindow, WithoutADisplayExitsWithStatusTwoAndSaysWhy) {
  writeMachine(m, MachineShape{});
  PanelProcess p(m, {{"DISPLAY", std::nullopt}});
  EXPECT_EQ(p.waitExit(30s), std::optional<int>(2));
  std::string err = p.stderrText();
  // Tk's own reason comes through.
  EXPECT_NE(err.find("display"), std::string::npos) << err;
  EXPECT_EQ(p.stdoutText(), "");
  // The first gathering ran before the failure, as start-up orders it.
  bool gathered = false;
  for (const auto& c : m.callsOf("systemctl")) {
    gathered =
        gathered || c.argv == std::vector<std::string>{"systemctl", "is-active", "varno-agentd"};
  }
  EXPECT_TRUE(gathered);
}

}  // namespace
}  // namespace varno::testing
