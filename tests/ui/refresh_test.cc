// The refresh cycle's rules and the live line, with the gathering replaced.
#include <gtest/gtest.h>

#include <thread>

#include "panel_access.h"
#include "tk_support.h"

namespace varno::testing {
namespace {

using namespace std::chrono_literals;
using panel::Panel;
using panel::PanelTestAccess;

status::StatusReport machine(bool enrolled, std::string role = "laptop") {
  status::StatusReport r;
  r.Enrolled = enrolled;
  r.Role = std::move(role);
  r.GeneratedAt = base::fromCivil(2026, 5, 1, 10, 0, 0, 0, 0);
  return r;
}

class RefreshTest : public TkTest {
 protected:
  // Shows `view` drawn from `stored`, with a marker widget that only a rebuild removes.
  void show(const std::string& view, const status::StatusReport& stored) {
    p().storeReport(stored, panel::stableJSON(stored));
    p().setView(view);
    p().build();
    eval("ttk::label .root.marker");
  }
  bool rebuilt() { return !exists(".root.marker"); }
};

TEST_F(RefreshTest, CycleRules) {
  struct Case {
    std::string view;
    bool changed;
    bool enrolled;
    bool joinBusy;
    Panel::Cycle want;
    std::string viewAfter;
  };
  const Case cases[] = {
      {"status", false, true, false, Panel::Cycle::LiveLine, "status"},
      {"status", true, true, false, Panel::Cycle::Rebuilt, "status"},
      {"status", true, false, false, Panel::Cycle::Rebuilt, "status"},
      // The join view gives way to the status view only on a change, when enrolled and
      // while no join runs.
      {"join", true, true, false, Panel::Cycle::Rebuilt, "status"},
      {"join", true, true, true, Panel::Cycle::Rebuilt, "join"},
      {"join", true, false, false, Panel::Cycle::Rebuilt, "join"},
      {"join", false, true, false, Panel::Cycle::Untouched, "join"},
      // The forms and the diagnostics text are never touched by the loop.
      {"settings", true, true, false, Panel::Cycle::Untouched, "settings"},
      {"settings", false, true, false, Panel::Cycle::Untouched, "settings"},
      {"consent", true, false, false, Panel::Cycle::Untouched, "consent"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.view + (c.changed ? " changed" : " unchanged") +
                 (c.enrolled ? " enrolled" : "") + (c.joinBusy ? " join running" : ""));
    TkPanel::reset();
    status::StatusReport before = machine(c.enrolled);
    status::StatusReport after = before;
    // The gather time alone never counts as a change.
    after.GeneratedAt = base::fromCivil(2026, 5, 1, 10, 0, 5, 0, 0);
    // A change that both the status and the join view show.
    if (c.changed) {
      after.Role = "server";
      after.Identity.Hostname = "WS-08";
    }
    show(c.view, before);
    if (c.joinBusy) {
      ASSERT_TRUE(p().tryStartJoin());
    }
    TkPanel::setGathered(after);

    EXPECT_EQ(p().pollCycle(), c.want);
    EXPECT_EQ(p().currentView(), c.viewAfter);
    EXPECT_EQ(rebuilt(), c.want == Panel::Cycle::Rebuilt);
    // The report is renewed in every cycle.
    EXPECT_EQ(p().reportCopy().GeneratedAt, after.GeneratedAt);
    EXPECT_EQ(PanelTestAccess::lastJSON(p()), panel::stableJSON(after));
  }
}

TEST_F(RefreshTest, UnchangedCycleOnStatusReplacesAMessageWithTheLiveLine) {
  status::StatusReport r = machine(true);
  show("status", r);
  p().setStatusBar("Copied mesh address (xclip)");
  PanelTestAccess::setLastRead(p(), std::chrono::steady_clock::now() - 4s);
  TkPanel::setGathered(r);
  EXPECT_EQ(p().pollCycle(), Panel::Cycle::LiveLine);
  EXPECT_EQ(text(".root.sb.t"), "Live  \u00B7  updated 0s ago");
}

TEST_F(RefreshTest, TheLiveLineOfACycleThatReadTheStatusViewStaysOffAViewOpenedSince) {
  // An unchanged cycle reads the status view; before its live line reaches the window, a
  // click opens Settings. The settings view keeps its own status bar.
  status::StatusReport r = machine(true);
  show("status", r);
  TkPanel::setGathered(r);
  interleave([&] { EXPECT_EQ(p().pollCycle(), Panel::Cycle::LiveLine); },
             [&] { (void)p().ir->evalScript("varno::view settings"); });
  ASSERT_TRUE(exists(".root.g0"));
  EXPECT_EQ(text(".root.sb.t"),
            "Environment overrides (VARNO_*) beat these values and are not shown here");
}

TEST_F(RefreshTest, LiveLineCountsWholeSecondsSinceTheReportWasStored) {
  const auto now = std::chrono::steady_clock::now();
  PanelTestAccess::setLastRead(p(), now - 3s - 900ms);
  EXPECT_EQ(p().liveLine(), "Live  \u00B7  updated 3s ago");
  PanelTestAccess::setLastRead(p(), now - 61s);
  EXPECT_EQ(p().liveLine(), "Live  \u00B7  updated 61s ago");

  // Switching back to the status view shows the age of the stored report.
  status::StatusReport r = machine(true);
  PanelTestAccess::setReport(p(), r);
  PanelTestAccess::setLastRead(p(), std::chrono::steady_clock::now() - 3s);
  p().setView("status");
  p().build();
  EXPECT_EQ(text(".root.sb.t"), "Live  \u00B7  updated 3s ago");
}

TEST_F(RefreshTest, RefreshNowStoresAndRebuildsWhateverViewIsShown) {
  auto collected = [] {
    return eval("catch {.root.sb.t cget -text} t\nstring match {Collected *} $t") == "1";
  };
  for (const std::string view : {"settings", "join", "status", "diagnostics"}) {
    SCOPED_TRACE(view);
    TkPanel::reset();
    status::StatusReport before = machine(false);
    show(view, before);
    // The collection that the first build started ends before the refresh.
    if (view == "diagnostics") {
      ASSERT_TRUE(waitFor(collected));
    }
    PanelTestAccess::setLastRead(p(), std::chrono::steady_clock::now() - 30s);
    status::StatusReport after = machine(true, "server");
    after.Identity.Hostname = "WS-08";
    TkPanel::setGathered(after);
    p().refreshNow();
    EXPECT_TRUE(rebuilt());
    // The rebuilt diagnostics view starts a collection of its own.
    if (view == "diagnostics") {
      EXPECT_TRUE(waitFor(collected));
    }
    // No switch from join to status here: that is the loop's, and the join's own.
    EXPECT_EQ(p().currentView(), view);
    EXPECT_EQ(p().reportCopy().Role, "server");
    EXPECT_EQ(PanelTestAccess::lastJSON(p()), panel::stableJSON(after));
    EXPECT_LT(std::chrono::steady_clock::now() - PanelTestAccess::lastRead(p()), 5s);
  }
}

TEST_F(RefreshTest, RefreshNowRebuildsEvenWhenNothingChanged) {
  status::StatusReport r = machine(true);
  show("consent", r);
  TkPanel::setGathered(r);
  p().refreshNow();
  EXPECT_TRUE(rebuilt());
}

// The status and join views drawn again from a report that changed nothing they show keep
// their widgets, and write their status bar text as a rebuild does; the forms and the
// diagnostics are built anew.
TEST_F(RefreshTest, AViewThatWouldComeBackAsItStandsKeepsItsWidgets) {
  struct Case {
    std::string view;
    bool kept;
    std::string bar;  // the status bar after a kept view's rebuild
  };
  const Case cases[] = {
      {"status", true, "Live  \u00B7  updated 0s ago"},
      {"join", true, "Not enrolled"},
      {"settings", false, ""},
      {"consent", false, ""},
      {"diagnostics", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.view);
    TkPanel::reset();
    status::StatusReport before = machine(false);
    show(c.view, before);
    p().setStatusBar("Done: Start agent");
    // The updater ran: a change that none of the views shows.
    status::StatusReport after = before;
    after.Update.LastTrigger = "2026-05-01T10:00:03Z";
    ASSERT_NE(panel::stableJSON(after), panel::stableJSON(before));
    TkPanel::setGathered(after);
    if (c.view == "status" || c.view == "join") {
      EXPECT_EQ(p().pollCycle(), Panel::Cycle::Rebuilt);
      EXPECT_EQ(rebuilt(), !c.kept);
    }
    p().refreshNow();
    EXPECT_EQ(rebuilt(), !c.kept);
    if (c.kept) {
      EXPECT_EQ(text(".root.sb.t"), c.bar);
    }
  }
}

}  // namespace
}  // namespace varno::testing
