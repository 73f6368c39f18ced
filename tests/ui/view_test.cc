// View assembly under a real Tk: the status bar, the evaluation wrapper and build's steps.
#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "base/text.h"
#include "panel_access.h"
#include "support.h"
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
            "ttk::label .root.sb.t -style Small.TLabel\n"
            "pack .root.sb.t -side left\n"
            "varnoLine .root.sb.t \"left \\{x\\}\"\n"
            "pack configure .root.sb .root.sbsep -before [lindex [pack slaves .root] 0]\n");
  std::string withRight;
  panel::statusBar(withRight, "l", "abc$def");
  EXPECT_EQ(withRight,
            "ttk::separator .root.sbsep -orient horizontal\n"
            "pack .root.sbsep -side bottom -fill x -pady {8 0}\n"
            "ttk::frame .root.sb\n"
            "pack .root.sb -side bottom -fill x -pady {2 6}\n"
            "ttk::label .root.sb.t -style Small.TLabel\n"
            "pack .root.sb.t -side left\n"
            "varnoLine .root.sb.t \"l\"\n"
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
  eval("wm geometry . 900x300\nupdate");
  struct Case {
    std::string message, shown;
  };
  const Case hostile[] = {
      {"", ""},
      {"back\\slash \"quoted\" $HOME [set ::pwned 1] {balanced} {open } close}",
       "back\\slash \"quoted\" $HOME [set ::pwned 1] {balanced} {open } close}"},
      {"} set ::pwned 1 {", "} set ::pwned 1 {"},
      {"Failed: } and then [exec rm -rf /tmp/nothing] words",
       "Failed: } and then [exec rm -rf /tmp/nothing] words"},
      {"two\nlines", "two\u2026"},  // the bar is one line; what it leaves out is marked
      {"\\", "\\"},
  };
  CaptureStderr err;
  for (const Case& c : hostile) {
    eval("set ::pwned 0");
    p().setStatusBar(c.message);
    EXPECT_EQ(text(".root.sb.t"), c.shown);
    EXPECT_EQ(eval("set ::pwned"), "0") << c.message;
  }
  EXPECT_EQ(err.text(), "");
}

// The message of a copy without a clipboard tool, holding a whole diagnostics text: far wider
// than any window and hundreds of lines tall.
std::string copyOfAWholeReport() {
  std::string text = "No clipboard tool found: install wl-clipboard (or xclip). Value: ";
  for (int i = 0; i < 300; ++i) {
    text += "2026-03-02T09:14:07+0100 ws-07 varno-agentd[812]: loop " + std::to_string(i) +
            " ok in 1.8s after checking the mesh, the certificates and the fleet DNS\n";
  }
  return text;
}

TEST_F(ViewTest, StatusBarIsOneLineCutToTheWindowAndEveryViewStaysUsable) {
  // A widget of each view that the user needs: the view must keep showing it.
  const std::vector<std::pair<std::string, std::string>> views = {
      {"status", ".root.a.set"},   {"join", ".root.join.btn"},   {"settings", ".root.a.ok"},
      {"consent", ".root.a.back"}, {"diagnostics", ".root.txt"},
  };
  const std::string message = copyOfAWholeReport();
  for (const auto& [v, needed] : views) {
    SCOPED_TRACE(v);
    buildView(v);
    if (v == "diagnostics") settleDiagnostics();  // its collection writes the bar too
    eval("update");
    const std::string size = eval("winfo width .") + "x" + eval("winfo height .");
    const std::string barHeight = eval("winfo height .root.sb");

    p().setStatusBar(message);
    eval("update");
    EXPECT_EQ(eval("winfo width .") + "x" + eval("winfo height ."), size);
    EXPECT_EQ(eval("winfo height .root.sb"), barHeight);
    const std::string shown = text(".root.sb.t");
    EXPECT_TRUE(shown.starts_with("No clipboard tool found: install wl-clipboard")) << shown;
    EXPECT_TRUE(shown.ends_with("\u2026")) << shown;
    EXPECT_EQ(shown.find('\n'), std::string::npos) << shown;
    EXPECT_LE(std::stoi(eval("winfo reqwidth .root.sb")), std::stoi(eval("winfo width .root.sb")));
    EXPECT_EQ(eval("winfo ismapped " + needed), "1");
    EXPECT_LE(
        std::stoi(eval("expr {[winfo rooty " + needed + "] + [winfo height " + needed + "]}")),
        std::stoi(eval("winfo rooty .root.sbsep")));
    screenshot("status-bar-long-message-" + v);

    // A wider window shows more of the first line; a short message shows whole again.
    eval("wm geometry . " + std::to_string(std::stoi(eval("winfo width .")) + 200) + "x" +
         eval("winfo height .") + "\nupdate");
    const std::string wider = text(".root.sb.t");
    EXPECT_GT(wider.size(), shown.size());
    EXPECT_TRUE(wider.ends_with("\u2026")) << wider;
    p().setStatusBar("Copied report (xclip)");
    EXPECT_EQ(text(".root.sb.t"), "Copied report (xclip)");
  }
}

TEST_F(ViewTest, StatusBarMarksTheLinesItLeavesOut) {
  buildView("consent");
  eval("update");
  // {message, what the bar shows in a window wide enough for every first line}
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"one line", "one line"},       {"first line\nsecond\nthird", "first line\u2026"},
      {"first line\n", "first line"}, {"first line\n \t\n", "first line"},
      {"\nsecond", "\u2026"},
  };
  for (const auto& [message, shown] : cases) {
    SCOPED_TRACE(message);
    p().setStatusBar(message);
    eval("update");
    EXPECT_EQ(text(".root.sb.t"), shown);
  }
}

TEST_F(ViewTest, AFitLabelMeasuresNoMoreThanTheScreenShowsAndOnlyWhenItsRoomChanged) {
  buildView("consent");
  eval("update");
  // Every text that "font measure" is asked about, by length.
  eval(
      "rename font varnoTestFont\n"
      "set ::varno_test_measured {}\n"
      "proc font {args} {\n"
      "  if {[lindex $args 0] eq \"measure\"} {lappend ::varno_test_measured "
      "[string length [lindex $args end]]}\n"
      "  varnoTestFont {*}$args\n"
      "}");
  struct Unwrap {
    ~Unwrap() { (void)tryEval("rename font {}; rename varnoTestFont font"); }
  } unwrap;

  const std::string longLine(1 << 20, 'x');
  eval("varnoCut .root.s " + panel::q(longLine + "\nshort\n" + longLine) + "\nupdate");
  const int screen = std::stoi(eval("winfo screenwidth ."));
  const std::string shown = text(".root.s");
  EXPECT_TRUE(shown.starts_with("xxx")) << shown.substr(0, 40);
  EXPECT_NE(shown.find("\u2026\nshort\nxxx"), std::string::npos);
  EXPECT_TRUE(shown.ends_with("\u2026"));
  EXPECT_LE(std::stoi(eval("winfo reqwidth .root.s")), screen);
  int longest = 0;
  for (const std::string& n : base::split(eval("set ::varno_test_measured"), ' ')) {
    if (!n.empty()) longest = std::max(longest, std::stoi(n));
  }
  EXPECT_GT(longest, 0);
  EXPECT_LE(longest, screen + 1);

  // Settling again with every room as it was measures nothing.
  eval("set ::varno_test_measured {}\nvarnoSettle");
  EXPECT_EQ(eval("set ::varno_test_measured"), "");
  // A narrower window fits the label again.
  eval("wm geometry . " + std::to_string(std::stoi(eval("winfo width .")) - 100) + "x" +
       eval("winfo height .") + "\nupdate\nvarnoSettle");
  EXPECT_NE(eval("set ::varno_test_measured"), "");
}

// Whether the text holds the first half of a character above U+FFFF without its second half.
// Tcl hands such halves back as surrogate code points in UTF-8: ED A0..AF for a first half,
// ED B0..BF for a second one.
bool holdsHalfACharacter(const std::string& s) {
  auto at = [&](size_t i, unsigned char lo, unsigned char hi) {
    return i + 2 < s.size() && static_cast<unsigned char>(s[i]) == 0xED &&
           static_cast<unsigned char>(s[i + 1]) >= lo && static_cast<unsigned char>(s[i + 1]) <= hi;
  };
  for (size_t i = 0; i < s.size(); ++i) {
    if (at(i, 0xA0, 0xAF) && !at(i + 3, 0xB0, 0xBF)) return true;
  }
  return false;
}

TEST_F(ViewTest, ACutNeverSplitsACharacter) {
  status::StatusReport r;
  r.Enrolled = true;
  for (int i = 0; i < 60; ++i) r.Identity.DisplayName += "\U0001F600\U0001F680";
  PanelTestAccess::setReport(p(), r);
  buildView("status");
  p().setStatusBar(r.Identity.DisplayName);
  // Every width cuts at another place in the run of four-byte characters.
  for (int width = 600; width <= 720; width += 3) {
    SCOPED_TRACE(width);
    eval("wm geometry . " + std::to_string(width) + "x700\nupdate\nvarnoSettle");
    for (const char* label : {".root.h.t", ".root.sb.t"}) {
      const std::string shown = text(label);
      EXPECT_TRUE(shown.ends_with("\u2026")) << label;
      EXPECT_FALSE(holdsHalfACharacter(shown)) << label;
    }
  }
}

// A layout that gives a label less room at every look keeps a settle changing it until its
// rounds run out; what that settle changed last is still its own work and schedules no other.
TEST_F(ViewTest, ASettleThatRunsOutOfRoundsSchedulesNoOther) {
  eval(std::string(kViewPreamble) +
       "ttk::label .root.l -text [string repeat {mm } 200]\n"
       "pack .root.l -anchor w\n"
       "update\n"
       "rename varnoSettle varnoTestSettle\n"
       "set ::varno_test_settles 0\n"
       "proc varnoSettle {} {incr ::varno_test_settles; varnoTestSettle}\n"
       "rename varnoRoom varnoTestRoom\n"
       "set ::varno_test_room 1000\n"
       "proc varnoRoom {w} {set ::varno_test_room [expr {max(200, $::varno_test_room - 40)}]}");
  struct Unwrap {
    ~Unwrap() {
      (void)tryEval(
          "rename varnoSettle {}; rename varnoTestSettle varnoSettle\n"
          "rename varnoRoom {}; rename varnoTestRoom varnoRoom");
    }
  } unwrap;
  // One evaluation, so that nothing else runs between the settle and the events it leaves.
  eval("varnoWrap .root.l\nvarnoSettle\nupdate");
  // Still narrowing when the settle ended: its rounds ran out.
  EXPECT_GT(std::stoi(eval(".root.l cget -wraplength")), 200);
  EXPECT_EQ(eval("set ::varno_test_settles"), "1");
  EXPECT_EQ(eval("after info"), "");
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
  // The narrow layout's wrap length, or less where the detail's box is narrower.
  EXPECT_EQ(eval(".root.p.f0.d cget -wraplength"),
            std::to_string(std::min(330, textRoom(".root.p.f0.d"))));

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

TEST_F(ViewTest, ABuildHeldInItsScriptKeepsItsLayoutAndSizingBeforeTheNextBuild) {
  // A build from another thread is held on the Tk thread at the end of its view script (the
  // status bar's text) while a click's build of the diagnostics view is queued behind it.
  // Released, the held build lays out and sizes its own view before the queued build runs, so
  // the window ends up shown, sized and recorded for the diagnostics view.
  struct Hold {
    std::mutex mu;
    std::condition_variable cv;
    bool reached = false;
    bool released = false;
  };
  static Hold* hold = new Hold;
  static bool registered = false;
  if (!registered) {
    registered = true;
    ASSERT_FALSE(p().ir->addCommand("varnoTest::hold", std::function<void()>([] {
                                      std::unique_lock lock(hold->mu);
                                      hold->reached = true;
                                      hold->cv.notify_all();
                                      hold->cv.wait(lock, [] { return hold->released; });
                                    })));
  }
  {
    std::lock_guard lock(hold->mu);
    hold->reached = hold->released = false;
  }
  eval(
      "rename varnoLine varnoTestLine\n"
      "proc varnoLine {args} {\n"
      "  if {[info exists ::varno_test_hold]} {unset ::varno_test_hold; varnoTest::hold}\n"
      "  varnoTestLine {*}$args\n"
      "}\n"
      "set ::varno_test_hold 1");
  struct Unwrap {
    ~Unwrap() { (void)tryEval("rename varnoLine {}; rename varnoTestLine varnoLine"); }
  } unwrap;

  status::StatusReport r;
  r.Enrolled = true;
  PanelTestAccess::setReport(p(), r);
  std::thread held([&] {
    p().setView("status");
    p().build();
  });
  std::thread click;
  AtScopeEnd releaseAndJoin([&] {
    {
      std::lock_guard lock(hold->mu);
      hold->released = true;
      hold->cv.notify_all();
    }
    if (held.joinable()) held.join();
    if (click.joinable()) click.join();
  });
  {
    std::unique_lock lock(hold->mu);
    ASSERT_TRUE(hold->cv.wait_for(lock, 20s, [] { return hold->reached; }));
  }
  click = std::thread([&] { (void)p().ir->evalScript("varno::view diagnostics"); });
  ASSERT_TRUE(waitFor([&] { return p().ir->waiting() >= 1; }));
  {
    std::lock_guard lock(hold->mu);
    hold->released = true;
    hold->cv.notify_all();
  }
  held.join();
  click.join();

  EXPECT_EQ(text(".root.h.t"), "Diagnostics");
  EXPECT_EQ(PanelTestAccess::sizedView(p()), "diagnostics");
  EXPECT_EQ(eval("update; list [winfo width .] [winfo height .]"), "760 560");
  settleDiagnostics();
}

TEST_F(ViewTest, OfOverlappingBuildsTheOneThatCopiedLastStaysOnScreen) {
  // A refresh cycle finds a changed report on the status view and copies it with the view for
  // its build; before its step runs on the Tk thread, another build copies a newer state and
  // draws it there. The cycle's older step must leave that on screen: neither the current view
  // nor the stored report would ever bring a redraw.
  struct Case {
    const char* name;
    std::function<void(panel::Panel&)> onTk;
    std::string view;
    std::string title;  // the problem shown, on the status view
  };
  const Case cases[] = {
      {"click on Settings", [](panel::Panel& p) { (void)p.ir->evalScript("varno::view settings"); },
       "settings", ""},
      {"fix that opens Settings",
       [](panel::Panel& p) { (void)p.ir->evalScript("varno::action 0"); }, "settings", ""},
      // A second refresh (after a fix) with the newer report, its step queued first.
      {"refresh after a fix",
       [](panel::Panel& p) {
         status::StatusReport r;
         r.Enrolled = true;
         r.Problems = {problem("newer", "settings")};
         TkPanel::setGathered(r);
         p.refreshNow();
       },
       "status", "newer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TkPanel::reset();
    status::StatusReport shown;
    shown.Enrolled = true;
    shown.Problems = {problem("first", "settings")};
    PanelTestAccess::setReport(p(), shown);
    buildView("status");
    status::StatusReport older = shown;
    older.Problems[0].Title = "older";
    TkPanel::setGathered(older);

    interleave([&] { EXPECT_EQ(p().pollCycle(), panel::Panel::Cycle::Rebuilt); },
               [&] { c.onTk(p()); });

    EXPECT_EQ(p().currentView(), c.view);
    EXPECT_EQ(PanelTestAccess::sizedView(p()), c.view);
    if (c.view == "settings") {
      EXPECT_TRUE(exists(".root.g0"));
      EXPECT_FALSE(exists(".root.sec"));
      EXPECT_TRUE(p().drawnProblems().empty());
    } else {
      EXPECT_EQ(text(".root.p.f0.t"), c.title);
      ASSERT_EQ(p().drawnProblems().size(), 1u);
      EXPECT_EQ(p().drawnProblems()[0].Title, c.title);
      EXPECT_EQ(p().reportCopy().Problems[0].Title, c.title);
    }
  }
}

TEST_F(ViewTest, TabWalksEachScrollingViewTopToBottomAndShiftTabBack) {
  status::StatusReport r;
  r.Enrolled = true;
  r.Identity.MeshIP = "10.42.7.19";
  r.Nebula.Interface = "nebula0";
  r.Problems = {problem("first", "settings", "some detail"), problem("second", "diagnostics")};
  PanelTestAccess::setReport(p(), r);
  // Presses `key`, from the main window before any widget has the focus, until the focus comes
  // round to the first widget again; the widgets it reached.
  auto walk = [&](const std::string& key) {
    eval("focus -force .\nupdate");
    std::vector<std::string> reached;
    for (int i = 0; i < 60; ++i) {
      eval("event generate [focus] " + key + "\nupdate");
      const std::string f = eval("focus");
      if (!reached.empty() && f == reached.front()) break;
      reached.push_back(f);
    }
    return reached;
  };
  for (const char* view : {"status", "settings", "consent"}) {
    SCOPED_TRACE(view);
    buildView(view);
    eval("update");
    // The whole form in sight, so the order on screen is the order it reads in.
    ASSERT_EQ(eval("winfo ismapped .root.fw.sb"), "0");
    const std::vector<std::string> down = walk("<Tab>");
    ASSERT_GE(down.size(), 3u);
    for (size_t i = 1; i < down.size(); ++i) {
      EXPECT_LE(std::stoi(eval("winfo rooty " + down[i - 1])),
                std::stoi(eval("winfo rooty " + down[i])))
          << down[i - 1] << " before " << down[i];
    }
    const std::vector<std::string> up = walk("<Shift-Tab>");
    EXPECT_EQ(up, std::vector<std::string>(down.rbegin(), down.rend()));
    if (std::string(view) == "status") {
      EXPECT_EQ(down, (std::vector<std::string>{".root.h.ip.c", ".root.p.f0.b", ".root.p.f1.b",
                                                ".root.a.set", ".root.a.con", ".root.a.dia",
                                                ".root.a.gra", ".root.a.pro"}));
    }
  }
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
