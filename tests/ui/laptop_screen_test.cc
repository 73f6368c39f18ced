// The views on a laptop screen (1366x768) and on the smallest screen (1024x600, see
// CMakeLists.txt): what does not fit scrolls while the buttons and the status bar stay in
// sight. At every size the window allows, every button and text is whole or within reach by
// scrolling. On a tall screen nothing scrolls.
#include <gtest/gtest.h>
#include <tcl.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/time.h"
#include "command_recorder.h"
#include "panel/views/views.h"
#include "panel_access.h"
#include "scoped_override.h"
#include "status/diagnose.h"
#include "support.h"
#include "tk_support.h"

namespace varno::testing {
namespace {

status::StatusReport healthyLaptop();
status::StatusReport stoppedLaptop();

const std::vector<std::string> kStatusActions = {".root.a.set", ".root.a.con", ".root.a.dia",
                                                 ".root.a.gra", ".root.a.pro", ".root.sb.t"};

class SettingsForm : public TkTest {
 protected:
  void show(const std::string& view = "settings") {
    p().setView(view);
    p().build();
    eval("update");
  }
  void showStatus(const status::StatusReport& r) {
    panel::PanelTestAccess::setReport(p(), r);
    show("status");
  }
  // What a refresh that found a change does: the view on screen is built again from the report.
  void refresh(const status::StatusReport& r) {
    panel::PanelTestAccess::setReport(p(), r);
    p().build();
    eval("update");
  }
  std::string size() { return eval("winfo width .") + "x" + eval("winfo height ."); }
  // Scrolls the view's scrolling part to its end.
  void scrollToEnd() { eval("{*}[.root.fw.sb cget -command] moveto 1\nupdate"); }
  // Every widget shown whole and not covered by another.
  void expectInSight(const std::vector<std::string>& widgets) {
    for (const std::string& w : widgets) {
      EXPECT_TRUE(shownWhole(w));
      EXPECT_TRUE(uncovered(w));
    }
  }
  // Whether the pointer at the middle of `path` finds `path` (or a part of it), not something
  // that covers it.
  ::testing::AssertionResult uncovered(const std::string& path) {
    const std::string found =
        eval("winfo containing [expr {[winfo rootx " + path + "] + [winfo width " + path +
             "] / 2}] [expr {[winfo rooty " + path + "] + [winfo height " + path + "] / 2}]");
    if (found == path || found.starts_with(path + ".")) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << found << " covers " << path;
  }
  // Whether `path` lies wholly inside the part of the form that the window shows.
  bool inView(const std::string& path) {
    return eval("expr {[winfo rooty " + path + "] >= [winfo rooty .root.fw] && [winfo rooty " +
                path + "] + [winfo height " + path +
                "] <= [winfo rooty .root.fw] + [winfo height .root.fw]}") == "1";
  }

  // What of the view on screen is not shown whole, one line each: a button or label that is
  // not mapped, that has less room than it asks for, that reaches beyond a widget it lies in,
  // or that cannot be brought into the window: widgets of the scrolling form are scrolled to
  // first, and must then lie inside its visible part, beside its scroll bar.
  std::string notShownWhole() {
    eval(R"TCL(
proc ::__inForm {w} {
  for {set a $w} {$a ne "."} {set a [winfo parent $a]} {
    if {[winfo manager $a] eq "pack" && [dict get [pack info $a] -in] eq ".root.fin"} {return $a}
  }
  return ""
}
proc ::__inside {w a} {
  set x [winfo rootx $w]
  set y [winfo rooty $w]
  return [expr {$x >= [winfo rootx $a] && $y >= [winfo rooty $a] &&
                $x + [winfo width $w] <= [winfo rootx $a] + [winfo width $a] &&
                $y + [winfo height $w] <= [winfo rooty $a] + [winfo height $a]}]
}
proc ::__notShownWhole {} {
  set out {}
  set todo [winfo children .root]
  while {[llength $todo]} {
    set todo [lassign $todo w]
    lappend todo {*}[winfo children $w]
    if {[winfo class $w] ni {TButton TLabel TRadiobutton TCheckbutton}} continue
    if {![winfo ismapped $w]} {
      lappend out "$w is not mapped"
      continue
    }
    if {[winfo reqwidth $w] > [winfo width $w] || [winfo reqheight $w] > [winfo height $w]} {
      lappend out "$w asks for [winfo reqwidth $w]x[winfo reqheight $w],\
          has [winfo width $w]x[winfo height $w]"
      continue
    }
    set group [__inForm $w]
    if {$group ne ""} {
      # The canvas scrolls by whole steps of 16 pixels: the nearest one may be 8 further.
      set top [expr {max(0, [winfo rooty $w] - [winfo rooty .root.fin] - 8)}]
      .root.fw.c yview moveto [expr {double($top) / [winfo height .root.fin]}]
      update
    }
    # Inside each widget it lies in, up to the window or the form's group it belongs to.
    set last [expr {$group eq "" ? "." : $group}]
    for {set a $w} {$a ne $last} {} {
      set a [winfo parent $a]
      if {![__inside $w $a]} {lappend out "$w reaches beyond $a"}
    }
    if {$group ne "" && ![__inside $w .root.fw.c]} {
      lappend out "$w is out of the form's sight"
    }
    set at [winfo containing [expr {[winfo rootx $w] + [winfo width $w] / 2}] \
        [expr {[winfo rooty $w] + [winfo height $w] / 2}]]
    if {$at ne $w && ![string match $w.* $at]} {lappend out "$at covers $w"}
  }
  if {[winfo exists .root.fw.c]} {.root.fw.c yview moveto 0}
  return [join $out \n]
}
)TCL");
    return eval("__notShownWhole");
  }
  // Each view at the window's least size and at sizes a little larger: every button and text
  // shown whole, texts cut with an ellipsis or wrapped where their room is short, and within
  // reach by scrolling. Views whose buttons fit keep the least size of 380 by 420 pixels; the
  // others raise the least width while they are shown, and only then.
  void everyViewWholeAtEverySizeAllowed(const std::string& screen) {
    struct Case {
      std::string name, view;
      std::optional<std::string> yaml;
      bool least380;
    };
    const Case cases[] = {
        {"settings", "settings", std::nullopt, false},
        {"status", "status", std::nullopt, true},
        {"diagnostics", "diagnostics", std::nullopt, false},
        {"join", "join", std::nullopt, true},
        {"consent", "consent", std::nullopt, true},
        {"settings-unreadable", "settings", "role: " + std::string(80, 'x') + "\n", false},
        {"status-again", "status", std::nullopt, true},
    };
    // Two problems with fixes; for the join view a warning under the Join box too.
    panel::PanelTestAccess::setReport(p(), stoppedLaptop());
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      std::filesystem::remove(panel::configPath());
      if (c.yaml) dir_.write("varno.yaml", *c.yaml);
      show(c.view);
      const std::string least = eval("wm minsize .");
      EXPECT_EQ(least == "380 420", c.least380) << least;
      EXPECT_TRUE(least.ends_with(" 420")) << least;
      for (const auto& [w, h] : {std::pair{380, 420}, {380, 480}, {440, 440}, {520, 420}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        eval("wm geometry . " + std::to_string(w) + "x" + std::to_string(h) + "\nupdate");
        EXPECT_EQ(eval("winfo height ."), std::to_string(h));
        EXPECT_EQ(notShownWhole(), "");
        if (w == 380 && h == 420) screenshot(screen + "-least-size-" + c.name);
      }
    }
  }

  // The agent stopped, and its last run failed in 600 steps, the first with 2,200 lines of
  // output: the view shows the first twenty problems, the detail in a few lines cut with an
  // ellipsis, and how many more there are. At the screen's size and at the window's least,
  // every fix shown, and that line, can be scrolled to whole, and each fix runs its own
  // problem.
  void longLastRunIsCutAndEveryFixCanBeReached(const std::string& screen) {
    status::StatusReport r = stoppedLaptop();
    std::string output;
    for (int i = 1; i <= 2200; ++i) {
      output += "Err:" + std::to_string(i) + " http://deb.varno.internal/stable main amd64 pkg-" +
                std::to_string(i) + " 1.0 [404 Not Found]\n";
    }
    std::vector<status::Step> steps = {{"apt-upgrade", "fail", output}};
    for (int i = 1; i < 600; ++i) {
      steps.push_back({"step-" + std::to_string(i), "fail", "exit status " + std::to_string(i)});
    }
    r.LastRun->Steps = steps;
    r.Problems = status::Diagnose(r);
    ASSERT_EQ(r.Problems.size(), 601u);
    showStatus(r);

    EXPECT_EQ(eval("winfo exists .root.p.f19"), "1");
    EXPECT_EQ(eval("winfo exists .root.p.f20"), "0");
    EXPECT_EQ(text(".root.p.more"), "581 more problems not shown");
    const std::string detail = text(".root.p.f1.d");
    EXPECT_TRUE(detail.starts_with("Err:1 http://deb.varno.internal/")) << detail;
    EXPECT_TRUE(detail.ends_with("\u2026")) << detail;
    const int line = std::stoi(eval("font metrics SmallFont -linespace"));
    EXPECT_LE(std::stoi(eval("winfo reqheight .root.p.f1.d")), 8 * line + 4);
    EXPECT_LT(std::stoi(eval("winfo reqheight .root.fin")), 32767 / 4);

    const std::vector<status::Problem> drawn = p().drawnProblems();
    ASSERT_EQ(drawn.size(), 20u);
    CommandRecorder rec({"action"});
    std::vector<std::vector<std::string>> want;
    for (int i = 0; i < 20; ++i) {
      const std::string f = ".root.p.f" + std::to_string(i);
      EXPECT_EQ(text(f + ".t"), drawn[i].Title) << f;
      EXPECT_EQ(text(f + ".b"), drawn[i].Action) << f;
      eval(f + ".b invoke");
      want.push_back({"action", std::to_string(i)});
    }
    EXPECT_EQ(rec.calls(), want);

    EXPECT_EQ(notShownWhole(), "");
    expectInSight(kStatusActions);
    screenshot(screen + "-status-long-last-run");
    scrollToEnd();
    screenshot(screen + "-status-long-last-run-end");
    eval("wm geometry . [join [wm minsize .] x]\nupdate");
    EXPECT_EQ(notShownWhole(), "");
    expectInSight(kStatusActions);
    screenshot(screen + "-least-size-status-long-last-run");
  }

  // Dragged one pixel at a time from its least width to 1000 pixels, every view comes to rest
  // at each width: its layout work ends after a bounded number of events and leaves no settle
  // scheduled, so the window costs nothing while it keeps a width; at rest every fitted text
  // has the width it asks for. So too after a settle that starts from the fits a new build
  // starts with, every text as if its view were not laid out yet.
  void everyViewComesToRestAtEveryWidth() {
    status::StatusReport joining = healthyLaptop();
    joining.Enrolled = false;
    const struct {
      std::string view;
      status::StatusReport report;
    } cases[] = {
        // The status view takes one column below 640 pixels and two from there.
        {"status", healthyLaptop()},
        {"status", stoppedLaptop()},
        {"join", joining},
        {"consent", healthyLaptop()},
        {"settings", healthyLaptop()},
        {"diagnostics", healthyLaptop()},
    };
    eval(R"TCL(
proc ::__overfull {} {
  set out {}
  foreach w [lsort [array names ::varno_fit]] {
    if {[winfo reqwidth $w] > [winfo width $w]} {
      lappend out "$w asks for [winfo reqwidth $w], has [winfo width $w]"
    }
  }
  return $out
}
proc ::__settlesScheduled {} {
  return [llength [lsearch -all [lmap a [after info] {lindex [after info $a] 0}] varnoSettle]]
}
)TCL");
    for (const auto& c : cases) {
      SCOPED_TRACE(c.view + (c.report.Problems.empty() ? "" : " with problems"));
      TkPanel::reset();
      panel::PanelTestAccess::setReport(p(), c.report);
      show(c.view);
      const int least = std::stoi(eval("lindex [wm minsize .] 0"));
      const std::string height = eval("winfo height .");
      for (int w = least; w <= 1000; ++w) {
        eval("wm geometry . " + std::to_string(w) + "x" + height);
        if (!restsAt(w)) break;
        // As a rebuild at this width starts.
        eval("foreach w [array names ::varno_fit] {varnoRefit $w 1}\nvarnoSettle");
        if (!restsAt(w)) break;
      }
    }
  }
  // Runs the window's events until the window has width `w` and its layout is at rest; false,
  // with a failure, when it does not come to rest.
  bool restsAt(int w) {
    // A width takes a few hundred events at most to lay out; a layout that schedules itself
    // again takes them all.
    constexpr int kMostEvents = 2000;
    const std::string width = std::to_string(w);
    int n = 0;
    // The window takes its new width when the display's answer comes back.
    for (int tries = 0; tries < 100 && n < kMostEvents; ++tries) {
      n += runEvents(kMostEvents - n);
      if (eval("winfo width .") == width) break;
      eval("winfo pointerxy .");
    }
    n += runEvents(kMostEvents - n);
    if (n >= kMostEvents || eval("__settlesScheduled") != "0") {
      ADD_FAILURE() << "no rest at " << w << " px after " << n << " events";
      // Ends the round of layouts, so that the next view starts from rest.
      eval("incr ::varno_busy\nupdate idletasks\nincr ::varno_busy -1\nafter cancel varnoSettle");
      return false;
    }
    // Nothing is left to do, so this returns.
    eval("update");
    EXPECT_EQ(eval("winfo width ."), width);
    EXPECT_EQ(eval("__overfull"), "") << "at " << w << " px";
    return true;
  }
  // Runs the window's events without waiting for any, until none is left or `most` have run;
  // how many ran.
  static int runEvents(int most) {
    int n = 0;
    TkPanel::get().ir->runOnTk([&] {
      while (n < most && Tcl_DoOneEvent(TCL_WINDOW_EVENTS | TCL_IDLE_EVENTS | TCL_TIMER_EVENTS |
                                        TCL_DONT_WAIT)) {
        ++n;
      }
    });
    return n;
  }

  TempDir dir_;
  ScopedOverride<std::string> config_{panel::configPath(), dir_.path() + "/varno.yaml"};
};

using LaptopScreen = SettingsForm;
using SmallScreen = SettingsForm;
using TallScreen = SettingsForm;

// An enrolled laptop in a good state.
status::StatusReport healthyLaptop() {
  status::StatusReport r;
  r.Role = "laptop";
  r.RenewDays = 30;
  r.Enrolled = true;
  r.Identity.DisplayName = "Dana Kovač";
  r.Identity.Hostname = "ws-07";
  r.Identity.MachineID = "4c1f0a9e7d3b42c8a6e5f1d2b3c4a5e6";
  r.Identity.MeshIP = "10.42.7.19";
  r.Nebula = {true, "nebula0", "10.42.7.19", "nebula-varno.service"};
  r.DNS = {"varno.internal", true, true, "", false};
  r.Certs.Client = {true, false, 199, "2027-07-01T12:00:00Z"};
  r.Certs.Host = {true, false, 199, "2027-07-01T12:00:00Z"};
  r.Agent = {true, true};
  r.Update = {true, "stable", 7, true, true, ""};
  return r;
}

// The two most common problems: the agent stopped, and the last run failed in one step.
status::StatusReport stoppedLaptop() {
  status::StatusReport r = healthyLaptop();
  r.Agent = {false, true};
  r.LastRun = status::LastRun{
      base::fromCivil(2026, 12, 14, 9, 7, 0, 0, 0), "0.9.5",
      std::vector<status::Step>{
          {"certificate-renewal", "fail",
           "the certificate service answered 503 Service Unavailable three times in a row"}}};
  r.Problems = status::Diagnose(r);
  return r;
}

// The stopped laptop whose updater timer has stopped too.
status::StatusReport timerStopped(status::StatusReport r) {
  r.Update.TimerActive = false;
  r.Problems = status::Diagnose(r);
  return r;
}

TEST_F(LaptopScreen, SettingsFormScrollsWhileItsButtonsAndStatusBarStayInSight) {
  ASSERT_EQ(eval("winfo screenwidth .") + "x" + eval("winfo screenheight ."), "1366x768");
  show();
  EXPECT_LE(std::stoi(eval("winfo height .")), 768);
  for (const char* w : {".root.t", ".root.s", ".root.a.ok", ".root.a.rev", ".root.a.back",
                        ".root.sb.t", ".root.fw.sb"}) {
    EXPECT_TRUE(shownWhole(w));
    EXPECT_TRUE(uncovered(w));
  }
  EXPECT_TRUE(inView(".root.g0.v0"));
  EXPECT_FALSE(inView(".root.g4.v1"));
  screenshot("settings-laptop-screen");

  // The wheel over the form scrolls it (X11 buttons 4 and 5), a combobox under the pointer
  // included, which keeps its value.
  for (int i = 0; i < 30; ++i) eval("event generate .root.g0.v0 <Button-5>");
  eval("update");
  EXPECT_EQ(eval("set ::cfg_telemetry_level"), "off");
  EXPECT_TRUE(inView(".root.g4.v1"));
  EXPECT_FALSE(inView(".root.g0.v0"));
  EXPECT_TRUE(uncovered(".root.g4.v1"));
  // Scrolled out of the form's part of the window, a group hides behind what is above.
  EXPECT_TRUE(uncovered(".root.s"));
  // Nor does it show in the gaps above the form, such as the window's top edge.
  const std::string above = eval(
      "winfo containing [expr {[winfo rootx .] + [winfo width .] / 2}] [expr {[winfo rooty .] + "
      "4}]");
  EXPECT_FALSE(above.starts_with(".root.g")) << above;
  for (const char* w : {".root.a.ok", ".root.sb.t"}) EXPECT_TRUE(uncovered(w));
  screenshot("settings-laptop-screen-scrolled");

  // The other wheel event, and the scroll bar, bring the top back.
  for (int i = 0; i < 30; ++i) eval("event generate .root.g4.v1 <MouseWheel> -delta 120");
  eval("update");
  EXPECT_TRUE(inView(".root.g0.v0"));
  eval("{*}[.root.fw.sb cget -command] moveto 1\nupdate");
  EXPECT_TRUE(inView(".root.g4.v1"));
}

TEST_F(LaptopScreen, ASizeTheUserGivesTheSettingsWindowOutlastsRevertAndARebuild) {
  show();
  eval("wm geometry . [winfo width .]x450\nupdate");
  const std::string size = eval("winfo width .") + "x" + eval("winfo height .");
  ASSERT_EQ(eval("winfo height ."), "450");
  // Revert, then the rebuild that follows a successful Apply.
  eval(".root.a.rev invoke\nupdate");
  EXPECT_EQ(eval("winfo width .") + "x" + eval("winfo height ."), size);
  p().build();
  eval("update");
  EXPECT_EQ(eval("winfo width .") + "x" + eval("winfo height ."), size);
  for (const char* w : {".root.a.ok", ".root.a.rev", ".root.sb.t", ".root.fw.sb"}) {
    EXPECT_TRUE(shownWhole(w));
    EXPECT_TRUE(uncovered(w));
  }

  // Made so short that the buttons are out of sight, the window grows back to show them.
  eval("wm geometry . [winfo width .]x120\nupdate");
  eval(".root.a.rev invoke\nupdate");
  EXPECT_LT(std::stoi(eval("winfo height .")), 450);
  for (const char* w : {".root.a.ok", ".root.sb.t"}) EXPECT_TRUE(shownWhole(w));
}

TEST_F(LaptopScreen, StatusViewWithProblemsKeepsItsButtonsAndScrollsTheRest) {
  // More problems than even two columns leave room for.
  status::StatusReport r = stoppedLaptop();
  ASSERT_EQ(r.Problems.size(), 2u);
  while (r.Problems.size() < 6) r.Problems.push_back(r.Problems[r.Problems.size() % 2]);
  showStatus(r);
  EXPECT_LE(std::stoi(eval("winfo height .")), 768);
  expectInSight(kStatusActions);
  expectInSight({".root.h.t", ".root.fw.sb"});
  EXPECT_TRUE(inView(".root.p.f0"));
  EXPECT_FALSE(inView(".root.sec.s3"));
  screenshot("laptop-status-problems");

  // The end of the Agent box is reached by scrolling, with the wheel as with the bar.
  for (int i = 0; i < 40; ++i) eval("event generate .root.sec.s0.v0 <Button-5>");
  eval("update");
  EXPECT_TRUE(inView(".root.sec.s3"));
  EXPECT_TRUE(uncovered(".root.sec.s3.v0"));
  expectInSight(kStatusActions);
  screenshot("laptop-status-problems-scrolled");
}

TEST_F(LaptopScreen, TabBringsTheFieldItFocusesIntoSight) {
  show();
  ASSERT_FALSE(inView(".root.g4.v1"));
  // Presses `key` until the focus reaches `target`; each field of the form it reaches on the
  // way is in sight.
  auto walk = [&](const std::string& key, const std::string& target) {
    for (int i = 0; i < 40 && eval("focus") != target; ++i) {
      eval("event generate [focus] " + key + "\nupdate");
      const std::string f = eval("focus");
      if (f.starts_with(".root.g")) {
        EXPECT_TRUE(inView(f)) << f;
      }
    }
  };
  // Tab from Level walks down the form, Shift-Tab back up.
  eval("focus .root.g0.v0\nupdate");
  walk("<Tab>", ".root.g4.v1");
  ASSERT_EQ(eval("focus"), ".root.g4.v1");
  EXPECT_TRUE(uncovered(".root.g4.v1"));
  walk("<Shift-Tab>", ".root.g0.v0");
  EXPECT_EQ(eval("focus"), ".root.g0.v0");
}

TEST_F(SmallScreen, StatusViewKeepsItsButtonsInSight) {
  ASSERT_EQ(eval("winfo screenwidth .") + "x" + eval("winfo screenheight ."), "1024x600");
  showStatus(healthyLaptop());
  EXPECT_LE(std::stoi(eval("winfo height .")), 600);
  expectInSight(kStatusActions);
  screenshot("small-status-healthy");

  // Nine problems: the buttons stay, every problem and box can be scrolled to.
  status::StatusReport r = stoppedLaptop();
  while (r.Problems.size() < 9) r.Problems.push_back(r.Problems[r.Problems.size() % 2]);
  showStatus(r);
  expectInSight(kStatusActions);
  screenshot("small-status-nine-problems");
  scrollToEnd();
  EXPECT_TRUE(inView(".root.sec.s3"));
  expectInSight(kStatusActions);
  // A window widened by hand takes the two columns and still shows the buttons.
  eval("wm geometry . 1000x[winfo height .]\nupdate");
  expectInSight(kStatusActions);
  screenshot("small-status-nine-problems-wide");
}

TEST_F(SmallScreen, ConsentViewKeepsApplyAndBackInSight) {
  show("consent");
  EXPECT_LE(std::stoi(eval("winfo height .")), 600);
  expectInSight({".root.t", ".root.a.ok", ".root.a.back", ".root.sb.t"});
  screenshot("small-consent");
  scrollToEnd();
  EXPECT_TRUE(inView(".root.wz.t"));
  EXPECT_TRUE(uncovered(".root.wz.t"));
  expectInSight({".root.a.ok", ".root.a.back"});
}

TEST_F(SmallScreen, TheHostNamePreviewStaysInsideTheWindow) {
  status::StatusReport r = healthyLaptop();
  r.Enrolled = false;
  // The longest legal host name.
  r.Identity.Hostname = "WS-" + std::string(55, 'a') + "-0007";
  ASSERT_EQ(r.Identity.Hostname.size(), 63u);
  panel::PanelTestAccess::setReport(p(), r);
  show("join");
  auto inside = [&] {
    return eval(
               "expr {[winfo reqwidth .root.s1.hv] <= [winfo width .root.s1.hv] && "
               "[winfo rootx .root.s1.hv] + [winfo width .root.s1.hv] <= "
               "[winfo rootx .] + [winfo width .]}") == "1";
  };
  EXPECT_TRUE(inside());
  EXPECT_TRUE(text(".root.s1.hv").starts_with(r.Identity.Hostname.substr(0, 20)));
  EXPECT_TRUE(text(".root.s1.hv").ends_with("\u2026"));
  screenshot("small-join-long-host-name");

  // At the window's least width a short name is cut with the mark too.
  r.Identity.Hostname = "testhost";
  panel::PanelTestAccess::setReport(p(), r);
  show("join");
  eval("wm geometry . [lindex [wm minsize .] 0]x[winfo height .]\nupdate\nvarnoSettle");
  EXPECT_TRUE(inside());
  const std::string shown = text(".root.s1.hv");
  EXPECT_TRUE(shown.starts_with("testhost  \u2192  testhost.")) << shown;
  EXPECT_TRUE(shown.ends_with("\u2026")) << shown;
}

TEST_F(SmallScreen, EveryViewKeepsItsButtonsInSight) {
  const std::vector<std::pair<std::string, std::vector<std::string>>> views = {
      {"join", {".root.join.btn", ".root.diag", ".root.sb.t"}},
      {"settings", {".root.a.ok", ".root.a.rev", ".root.a.back", ".root.sb.t"}},
      {"diagnostics", {".root.h.back", ".root.h.copy", ".root.h.ref", ".root.sb.t"}},
  };
  status::StatusReport r = healthyLaptop();
  r.Enrolled = false;
  panel::PanelTestAccess::setReport(p(), r);
  for (const auto& [view, needed] : views) {
    SCOPED_TRACE(view);
    show(view);
    expectInSight(needed);
    screenshot("small-" + view);
  }
}

TEST_F(LaptopScreen, ALongLastRunIsCutAndEveryFixShownCanBeReached) {
  longLastRunIsCutAndEveryFixCanBeReached("laptop");
}
TEST_F(SmallScreen, ALongLastRunIsCutAndEveryFixShownCanBeReached) {
  longLastRunIsCutAndEveryFixCanBeReached("small");
}

TEST_F(LaptopScreen, AtEverySizeTheWindowAllowsEveryViewShowsItsButtonsAndTextsWhole) {
  everyViewWholeAtEverySizeAllowed("laptop");
}

TEST_F(SmallScreen, AtEverySizeTheWindowAllowsEveryViewShowsItsButtonsAndTextsWhole) {
  everyViewWholeAtEverySizeAllowed("small");
}

TEST_F(LaptopScreen, AtEveryWidthEveryViewComesToRest) { everyViewComesToRestAtEveryWidth(); }

TEST_F(SmallScreen, AtEveryWidthEveryViewComesToRest) { everyViewComesToRestAtEveryWidth(); }

TEST_F(SettingsForm, OnATallScreenNothingScrolls) {
  ASSERT_GE(std::stoi(eval("winfo screenheight .")), 1000);
  show();
  EXPECT_EQ(eval("expr {[winfo exists .root.fw.sb] && [winfo ismapped .root.fw.sb]}"), "0");
  EXPECT_EQ(eval("winfo height ."), eval("winfo reqheight ."));
  const std::string top = eval("winfo rooty .root.g0");
  for (int i = 0; i < 10; ++i) eval("event generate .root.g2.v2 <Button-5>");
  eval("update");
  EXPECT_EQ(eval("winfo rooty .root.g0"), top);
  for (const char* w : {".root.g0", ".root.g4", ".root.a.ok", ".root.sb.t"}) {
    EXPECT_TRUE(shownWhole(w));
    EXPECT_TRUE(uncovered(w));
  }
}

TEST_F(TallScreen, AProblemThatComesAndGoesLeavesTheWindowAsItsFirstComingDid) {
  showStatus(healthyLaptop());
  refresh(stoppedLaptop());
  const std::string withProblems = size();
  ASSERT_NE(withProblems, "");
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    refresh(healthyLaptop());
    EXPECT_EQ(size(), withProblems);
    refresh(stoppedLaptop());
    EXPECT_EQ(size(), withProblems);
  }
  EXPECT_EQ(eval("winfo height ."), eval("winfo reqheight ."));
}

// A size the user gives a view lasts through every rebuild of it, whatever the rebuilds bring;
// the window grows only where the buttons and the status bar would leave the window.
TEST_F(LaptopScreen, ASizeTheUserGivesAViewOutlastsItsRebuilds) {
  const struct {
    std::string view;
    std::string userSize;
    status::StatusReport before;
    std::vector<status::StatusReport> rebuilds;
    std::vector<std::string> inSight;
  } cases[] = {
      {"status",
       "x500",  // the window's own width
       healthyLaptop(),
       {stoppedLaptop(), healthyLaptop(), stoppedLaptop(), healthyLaptop(), stoppedLaptop()},
       kStatusActions},
      // Only narrowed: the texts wrap to more lines, and the window keeps its height.
      {"status", "380x", stoppedLaptop(), {timerStopped(stoppedLaptop())}, kStatusActions},
      {"status",
       "420x500",
       stoppedLaptop(),
       {timerStopped(stoppedLaptop()), stoppedLaptop()},
       kStatusActions},
      {"settings", "600x500", healthyLaptop(), {healthyLaptop()}, {".root.a.ok", ".root.sb.t"}},
      {"settings", "560x450", healthyLaptop(), {healthyLaptop()}, {".root.a.ok", ".root.sb.t"}},
      {"consent",
       "420x450",
       healthyLaptop(),
       {healthyLaptop()},
       {".root.a.ok", ".root.a.back", ".root.sb.t"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.view + " " + c.userSize);
    // Each case opens its view anew.
    TkPanel::reset();
    panel::PanelTestAccess::setReport(p(), c.before);
    show(c.view);
    // A side left out of the size is the window's own.
    std::string given = c.userSize;
    if (given.starts_with("x")) given = eval("winfo width .") + given;
    if (given.ends_with("x")) given += eval("winfo height .");
    eval("wm geometry . " + given + "\nupdate");
    ASSERT_EQ(size(), given);
    for (const status::StatusReport& r : c.rebuilds) {
      refresh(r);
      EXPECT_EQ(size(), given);
      expectInSight(c.inSight);
    }
  }
}

TEST_F(LaptopScreen, ARebuildKeepsWhereTheUserScrolledAndTheFocus) {
  showStatus(stoppedLaptop());
  eval("wm geometry . [winfo width .]x520\nupdate");
  scrollToEnd();
  ASSERT_TRUE(inView(".root.sec.s3"));
  const std::string scrolled = eval(".root.fw.c canvasy 0");
  ASSERT_NE(scrolled, "0.0");
  eval("focus .root.a.dia\nupdate");
  ASSERT_EQ(eval("focus"), ".root.a.dia");

  // The updater timer stops: the refresh builds the view again, twice over.
  refresh(timerStopped(stoppedLaptop()));
  EXPECT_EQ(eval(".root.fw.c canvasy 0"), scrolled);
  EXPECT_TRUE(inView(".root.sec.s3"));
  EXPECT_EQ(eval("focus"), ".root.a.dia");
  refresh(stoppedLaptop());
  EXPECT_EQ(eval(".root.fw.c canvasy 0"), scrolled);
  EXPECT_EQ(eval("focus"), ".root.a.dia");

  // A fix button keeps the focus as well; a view opened anew starts at its top.
  eval("focus .root.p.f1.b\nupdate");
  refresh(timerStopped(stoppedLaptop()));
  EXPECT_EQ(eval("focus"), ".root.p.f1.b");
  show("settings");
  show("status");
  EXPECT_EQ(eval(".root.fw.c canvasy 0"), "0.0");
}

// What the user scrolled to stays where it was on screen when problems come above it and go,
// and giving the focus back to a widget scrolled out of sight scrolls nothing.
TEST_F(LaptopScreen, ARebuildKeepsWhatTheUserScrolledToInPlace) {
  showStatus(healthyLaptop());
  eval("wm geometry . [winfo width .]x520\nupdate");
  scrollToEnd();
  ASSERT_TRUE(inView(".root.sec.s3"));
  ASSERT_TRUE(inView(".root.sec.s2"));
  const int at = std::stoi(eval("winfo rooty .root.sec.s3"));
  const int height = std::stoi(eval("winfo height .root.sec.s3"));
  for (int round = 0; round < 2; ++round) {
    for (const auto& r : {stoppedLaptop(), healthyLaptop()}) {
      SCOPED_TRACE(std::to_string(round) + (r.Problems.empty() ? " healthy" : " stopped"));
      refresh(r);
      // The Agent box, grown by the rows of the stopped service, and the box above it.
      EXPECT_TRUE(inView(".root.sec.s3"));
      EXPECT_TRUE(inView(".root.sec.s2"));
      // It moves no further than it grew, give or take the canvas's steps of 16 pixels.
      const int grown = std::stoi(eval("winfo height .root.sec.s3")) - height;
      EXPECT_LE(std::abs(std::stoi(eval("winfo rooty .root.sec.s3")) - at), grown + 8);
    }
  }

  showStatus(stoppedLaptop());
  eval("wm geometry . [winfo width .]x520\nupdate");
  eval("focus -force .root.p.f0.b\nupdate");
  scrollToEnd();
  ASSERT_FALSE(inView(".root.p.f0.b"));
  const std::string scrolled = eval(".root.fw.c canvasy 0");
  p().build();
  eval("update");
  EXPECT_EQ(eval("focus"), ".root.p.f0.b");
  EXPECT_EQ(eval(".root.fw.c canvasy 0"), scrolled);
}

TEST_F(LaptopScreen, TheStatusViewOpensWholeAtTheSameSizeWhicheverViewCameBefore) {
  panel::PanelTestAccess::setReport(p(), stoppedLaptop());
  show("status");
  const std::string first = size();
  // One column would not fit the screen's height: two do, with nothing to scroll.
  EXPECT_EQ(gridInfo(".root.sec.s1")["column"], "1");
  EXPECT_EQ(eval("winfo ismapped .root.fw.sb"), "0");
  EXPECT_EQ(eval("winfo height ."), eval("winfo reqheight ."));
  expectInSight({".root.h.t", ".root.p.f0.b", ".root.sec.s3", ".root.a.pro", ".root.sb.t"});
  screenshot("laptop-status-two-problems-opened");
  for (const char* before : {"settings", "consent", "diagnostics", "join"}) {
    SCOPED_TRACE(before);
    show(before);
    show("status");
    EXPECT_EQ(size(), first);
  }

  // Long texts are fitted before the height is taken: the window holds all it can.
  status::StatusReport r = stoppedLaptop();
  r.Identity.DisplayName = "";
  r.Identity.Owner.clear();
  for (int i = 0; i < 4; ++i) r.Identity.Owner += "Dana Kovač of Infrastructure Engineering ";
  r.Update.Channel = std::string(74, 'c');
  panel::PanelTestAccess::setReport(p(), r);
  show("settings");
  show("status");
  EXPECT_EQ(eval("winfo height ."), eval("winfo reqheight .")) << size();
  EXPECT_EQ(eval("winfo ismapped .root.fw.sb"), "0");
  expectInSight({".root.sec.s3.v1", ".root.sec.s3", ".root.a.pro", ".root.sb.t"});
  screenshot("laptop-status-long-texts-opened");
}

}  // namespace
}  // namespace varno::testing
