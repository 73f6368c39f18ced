// View assembly under a real Tk: the status bar, the evaluation wrapper and build's steps.
#include <gtest/gtest.h>

#include <thread>

#include "panel_access.h"
#include "tk_support.h"

namespace varno::testing {
namespace {

using namespace std::chrono_literals;
using panel::PanelTestAccess;

status::Problem problem(std::string title, std::string actionID, std::string detail = "") {
  return {"warn", "code", std::move(title), std::move(detail), "Fix", std::move(actionID), ""};
}

class ViewTest : public TkTest {
 protected:
  void buildView(const std::string& v) {
    p().setView(v);
    p().build();
  }

  // A diagnostics build starts a collection on a worker; let it finish before the next
  // test so its status text cannot land in another view.
  void settleDiagnostics() {
    auto end = std::chrono::steady_clock::now() + 2s;
    while (std::chrono::steady_clock::now() < end &&
           eval("catch {.root.sb.t cget -text} t; string match Collected* $t") != "1") {
      std::this_thread::sleep_for(20ms);
    }
  }
};

TEST_F(ViewTest, StatusBarAppendsItsLines) {
  std::string s;
  panel::statusBar(s, "left {x}", "");
  EXPECT_EQ(s,
            "ttk::separator .root.sbsep -orient horizontal\n"
            "pack .root.sbsep -side bottom -fill x -pady {8 0}\n"
            "ttk::frame .root.sb\n"
            "pack .root.sb -side bottom -fill x -pady {2 6}\n"
            "ttk::label .root.sb.t -style Small.TLabel -text \"left \\{x\\}\"\n"
            "pack .root.sb.t -side left\n"
            "pack configure .root.sb .root.sbsep -before [lindex [pack slaves .root] 0]\n");
  std::string withRight;
  panel::statusBar(withRight, "l", "abc$def");
  EXPECT_EQ(withRight,
            "ttk::separator .root.sbsep -orient horizontal\n"
            "pack .root.sbsep -side bottom -fill x -pady {8 0}\n"
            "ttk::frame .root.sb\n"
            "pack .root.sb -side bottom -fill x -pady {2 6}\n"
            "ttk::label .root.sb.t -style Small.TLabel -text \"l\"\n"
            "pack .root.sb.t -side left\n"
            "ttk::label .root.sb.r -style Small.TLabel -text \"abc\\$def\"\n"
            "pack .root.sb.r -side right\n"
            "pack configure .root.sb .root.sbsep -before [lindex [pack slaves .root] 0]\n");

  eval(kViewPreamble + s);
  EXPECT_EQ(text(".root.sb.t"), "left {x}");
  EXPECT_FALSE(exists(".root.sb.r"));
  eval(kViewPreamble + withRight);
  EXPECT_EQ(text(".root.sb.r"), "abc$def");
  EXPECT_EQ(eval("dict get [pack info .root.sb.r] -side"), "right");
  EXPECT_EQ(eval(".root.sb.r cget -style"), "Small.TLabel");
}

TEST_F(ViewTest, EveryViewShowsItsStatusBarBelowTheSeparatorInsideTheWindow) {
  for (const std::string v : {"status", "join", "settings", "consent", "diagnostics"}) {
    buildView(v);
    // A window smaller than any view asks for: the bar must still be on screen.
    eval("wm geometry . 400x300\nupdate");
    const int windowBottom = std::stoi(eval("expr {[winfo rooty .] + [winfo height .]}"));
    const int barTop = std::stoi(eval("winfo rooty .root.sb"));
    const int barBottom = barTop + std::stoi(eval("winfo height .root.sb"));
    const int sepBottom =
        std::stoi(eval("expr {[winfo rooty .root.sbsep] + [winfo height .root.sbsep]}"));
    EXPECT_EQ(eval("winfo ismapped .root.sb.t"), "1") << v;
    EXPECT_LE(barBottom, windowBottom) << v;
    EXPECT_LE(sepBottom, barTop) << v;
  }
}

TEST_F(ViewTest, EscapeInAnyEntryOfAnyViewReachesTheMainWindowsBinding) {
  // The real binding destroys the window and with it this test process; a stand-in counts.
  struct Binding {
    std::string real = eval("bind . <Escape>");
    ~Binding() { eval("bind . <Escape> " + panel::q(real)); }
  } binding;
  ASSERT_EQ(binding.real, "destroy .");
  eval("bind . <Escape> {incr ::escaped}");
  eval(
      "proc ::__entries {w} {\n"
      "  set out {}\n"
      "  foreach c [winfo children $w] {\n"
      "    if {[winfo class $c] in {TEntry Entry Text TCombobox TSpinbox}} {lappend out $c}\n"
      "    lappend out {*}[::__entries $c]\n"
      "  }\n"
      "  return $out\n"
      "}");
  int tried = 0;
  for (const std::string v : {"status", "join", "settings", "consent", "diagnostics"}) {
    buildView(v);
    eval("update");
    const std::string entries = eval("::__entries .root");
    const int n = std::stoi(eval("llength {" + entries + "}"));
    for (int i = 0; i < n; ++i) {
      const std::string w = eval("lindex {" + entries + "} " + std::to_string(i));
      SCOPED_TRACE(v + " " + w);
      eval("set ::escaped 0\nfocus -force " + w + "\nupdate");
      eval("event generate " + w + " <KeyPress-Escape>\nupdate");
      EXPECT_EQ(eval("set ::escaped"), "1");
      ++tried;
    }
    if (v == "diagnostics") settleDiagnostics();
  }
  // The join and settings views have entries, the diagnostics view its text.
  EXPECT_GE(tried, 3);
}

TEST_F(ViewTest, SetStatusBarShowsHostileTextExactlyAndRunsNothing) {
  showStatusBarOnly("start");
  const std::string hostile[] = {
      "",
      "back\\slash \"quoted\" $HOME [set ::pwned 1] {balanced} {open } close}",
      "} set ::pwned 1 {",
      "Failed: } and then [exec rm -rf /tmp/nothing] words",
      "two\nlines",
      "\\",
  };
  CaptureStderr err;
  for (const std::string& m : hostile) {
    eval("set ::pwned 0");
    p().setStatusBar(m);
    EXPECT_EQ(text(".root.sb.t"), m);
    EXPECT_EQ(eval("set ::pwned"), "0") << m;
  }
  EXPECT_EQ(err.text(), "");
}

TEST_F(ViewTest, SetStatusBarWithoutItsLabelIsSilent) {
  CaptureStderr err;
  p().setStatusBar("nowhere to go");  // no .root at all
  eval(kViewPreamble);
  p().setStatusBar("still nowhere");  // .root without a status bar
  EXPECT_FALSE(exists(".root.sb.t"));
  EXPECT_EQ(err.text(), "");
}

TEST_F(ViewTest, TclPrintsOneLinePerFailureAndStopsAtTheFailingCommand) {
  CaptureStderr err;
  eval("unset -nocomplain ::before ::after");
  p().tcl("set ::before 1\nerror {went {very} wrong}\nset ::after 1");
  p().tcl("set ::fine 1");
  EXPECT_EQ(err.text(), "tcl: went {very} wrong\n");
  EXPECT_EQ(eval("info exists ::before"), "1");
  EXPECT_EQ(eval("info exists ::after"), "0");
}

TEST_F(ViewTest, WindowIsSizedOncePerChangeOfView) {
  WmRecorder wm;
  buildView("status");
  buildView("status");
  EXPECT_EQ(wm.calls("geometry").size(), 1u);
  EXPECT_EQ(PanelTestAccess::sizedView(p()), "status");

  wm.clear();
  buildView("settings");
  buildView("status");
  buildView("consent");
  buildView("consent");
  EXPECT_EQ(wm.calls("geometry").size(), 3u);

  // A size the user gives the window lasts while the view stays the same.
  eval("wm geometry . 655x533; update");
  buildView("consent");
  EXPECT_EQ(eval("update; winfo width ."), "655");
  EXPECT_EQ(eval("winfo height ."), "533");

  wm.clear();
  buildView("diagnostics");
  const std::vector<std::string> diagnosticsSize = {"geometry . 760x560"};
  EXPECT_EQ(wm.calls("geometry"), diagnosticsSize);
  EXPECT_EQ(eval("update; list [winfo width .] [winfo height .]"), "760 560");
  settleDiagnostics();
  buildView("diagnostics");
  settleDiagnostics();
  EXPECT_EQ(wm.calls("geometry"), diagnosticsSize);
}

TEST_F(ViewTest, StatusViewIsLaidOutAndRecordsItsLabelsAndProblems) {
  status::StatusReport r;
  r.Enrolled = true;
  r.Problems = {problem("first", "settings", "some detail"), problem("second", "join"),
                problem("third", "diagnostics", "more detail")};
  PanelTestAccess::setReport(p(), r);
  CaptureStderr err;
  buildView("status");
  EXPECT_EQ(err.text(), "");
  EXPECT_EQ(gridInfo(".root.sec.s0")["row"], "0");
  EXPECT_EQ(PanelTestAccess::detailLabels(p()),
            (std::vector<std::string>{".root.p.f0.d", ".root.p.f2.d"}));
  ASSERT_EQ(p().drawnProblems().size(), 3u);
  EXPECT_EQ(p().drawnProblems()[2].Title, "third");
  EXPECT_EQ(eval(".root.p.f0.d cget -wraplength"), "330");

  // Any other view drops both.
  buildView("consent");
  EXPECT_TRUE(PanelTestAccess::detailLabels(p()).empty());
  EXPECT_TRUE(p().drawnProblems().empty());
  EXPECT_FALSE(exists(".root.sec"));
}

TEST_F(ViewTest, UnknownViewNameBuildsStatusWidgetsWithoutTheLayout) {
  status::StatusReport r;
  r.Problems = {problem("only", "settings")};
  PanelTestAccess::setReport(p(), r);
  WmRecorder wm;
  buildView("Status");
  EXPECT_TRUE(exists(".root.sec.s0"));
  EXPECT_TRUE(gridInfo(".root.sec.s0").empty());
  const auto sized = wm.calls("geometry");
  ASSERT_EQ(sized.size(), 1u);
  EXPECT_NE(sized[0], "geometry . 760x560");
  EXPECT_EQ(PanelTestAccess::sizedView(p()), "Status");
  // Its fix buttons are on screen, so they resolve against the problems drawn.
  EXPECT_EQ(p().drawnProblems().size(), 1u);
}

TEST_F(ViewTest, DrawnProblemsFollowTheViewEvaluatedLast) {
  status::StatusReport r;
  r.Problems = {problem("a", "settings")};
  PanelTestAccess::setReport(p(), r);
  auto builder = [&](const char* view) {
    for (int i = 0; i < 15; ++i) {
      p().setView(view);
      p().build();
    }
  };
  std::thread a(builder, "status");
  std::thread b(builder, "settings");
  a.join();
  b.join();
  EXPECT_EQ(exists(".root.sec"), !p().drawnProblems().empty());
}

TEST_F(ViewTest, Screenshots) {
  status::StatusReport r;
  r.Enrolled = true;
  r.Identity.MachineID = "0123456789abcdef";
  r.Problems = {problem("Something is off", "settings", "A detail that explains it.")};
  PanelTestAccess::setReport(p(), r);
  buildView("status");
  p().setStatusBar("Hostile } text [x] $y \"z\" \\");
  screenshot("bridge-status-with-hostile-status-bar");
}

}  // namespace
}  // namespace varno::testing
