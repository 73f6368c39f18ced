// The varno:: commands as the window's scripts call them.
#include <gtest/gtest.h>

#include <thread>

#include "fake_log.h"
#include "panel_access.h"
#include "support.h"
#include "tk_support.h"

namespace varno::testing {
namespace {

using namespace std::chrono_literals;
using panel::PanelTestAccess;

class CommandsTest : public TkTest {
 protected:
  // The fake programs first on PATH, their calls logged to log().
  void useFakes() {
    // The fake directory goes first, so programs the commands start resolve to the logging fakes
    // before any real one on the system.
    path_.emplace("PATH", std::string(VARNO_FAKES_DIR) + ":" + std::getenv("PATH"));
    log_.emplace("VARNO_FAKE_LOG", dir_.path() + "/calls");
  }
  // This is the same file useFakes names in VARNO_FAKE_LOG, so readFile(log()) reads what the
  // fakes recorded.
  std::string log() { return dir_.path() + "/calls"; }

  TempDir dir_;
  std::optional<ScopedEnv> path_;
  std::optional<ScopedEnv> log_;
};

// A second registration writes one line per command to standard error, in this order, for all ten
// names; the view call afterwards shows that the first registration still handles calls.
TEST_F(CommandsTest, RegisteringAgainReportsEveryNameAndKeepsTheFirst) {
  CaptureStderr err;
  p().registerCommands();
  std::string want;
  for (const char* name : {"resized", "copy", "view", "open", "action", "rotate", "join", "apply",
                           "consent", "diagnostics"}) {
    want += std::string("register: panel: command varno::") + name + " is already registered\n";
  }
  EXPECT_EQ(err.text(), want);
  eval("varno::view consent");
  EXPECT_EQ(p().currentView(), "consent");
}

// The layout flips at 640: 639 is narrow and 640 is wide. The relayout runs only when the width
// crosses that line, which the hand-set wraplength of 7 surviving 5000 proves.
TEST_F(CommandsTest, ResizedRelaysOutOnlyWhenTheWidthCrosses640) {
  eval("update");  // no Configure event of the window itself may come in between
  eval(std::string(kViewPreamble) + "ttk::label .root.d -text detail");
  PanelTestAccess::setDetailLabels(p(), {".root.d"});

  // The panel is still narrow after this and the label keeps its empty wraplength, so no relayout
  // ran.
  eval("varno::resized 639");
  EXPECT_FALSE(p().isWide());
  EXPECT_EQ(eval(".root.d cget -wraplength"), "");  // no flip, no relayout

  eval("varno::resized 640");
  EXPECT_TRUE(p().isWide());
  EXPECT_EQ(eval(".root.d cget -wraplength"), "560");

  // This sets the wraplength by hand; a later width that stays on the wide side must leave it as
  // it is.
  eval("varnoWrap .root.d 7");
  eval("varno::resized 5000");
  EXPECT_EQ(eval(".root.d cget -wraplength"), "7");

  // A width that is not an integer fails with Tcl's own parse message and leaves the wide state
  // unchanged.
  auto bad = tryEval("varno::resized 6x40");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message, "expected integer but got \"6x40\"");
  EXPECT_TRUE(p().isWide());

  eval("varno::resized 639");
  EXPECT_FALSE(p().isWide());
  // Crossing back below 640 relays out with the narrow wrap of 330.
  EXPECT_EQ(eval(".root.d cget -wraplength"), "330");
}

// Any name is accepted and stored as given; the rebuild for a name the panel has no view for still
// draws .root.sec.
TEST_F(CommandsTest, ViewSetsTheNameUncheckedAndRebuilds) {
  eval("varno::view consent");
  EXPECT_EQ(p().currentView(), "consent");
  EXPECT_EQ(PanelTestAccess::sizedView(p()), "consent");
  EXPECT_FALSE(exists(".root.sec"));
  eval("varno::view {not a view}");
  EXPECT_EQ(p().currentView(), "not a view");
  EXPECT_TRUE(exists(".root.sec"));
}

TEST_F(CommandsTest, ActionOutsideTheDrawnProblemsDoesNothing) {
  status::Problem settings{"warn", "c", "T", "", "Open", "settings", ""};
  PanelTestAccess::setDrawnProblems(p(), {settings, settings});
  p().setView("status");
  CaptureStderr err;
  for (const char* call :
       {"varno::action -1", "varno::action 2", "varno::action 9223372036854775807",
        "varno::action -9223372036854775808"}) {
    EXPECT_EQ(eval(call), "") << call;
    EXPECT_EQ(p().currentView(), "status") << call;
  }
  EXPECT_EQ(err.text(), "");
  PanelTestAccess::setDrawnProblems(p(), {});
  // With no problems drawn, even index 0 is ignored.
  eval("varno::action 0");
  EXPECT_EQ(p().currentView(), "status");
}

TEST_F(CommandsTest, OpenStartsTheDesktopOpenerWithTheAddressAsOneArgument) {
  useFakes();
  // The braces keep Tcl from substituting $d, [e] and ;f, so the opener must get the whole address
  // as one argument; the log has no stdin content.
  eval("varno::open {https://example.invalid/a?b=1&c=$d [e] ;f}");
  const std::string want = "xdg-open\thttps://example.invalid/a?b=1&c=$d [e] ;f\nstdin:\n";
  // The opener starts in the background, so the check polls for up to three seconds.
  EXPECT_TRUE(waitFor([&] { return readFile(log()) == want; }, 3s)) << readFile(log());
}

TEST_F(CommandsTest, OpenWithoutAnOpenerIsSilent) {
  // PATH holds only an empty directory, so no opener can be found.
  ScopedEnv path("PATH", dir_.path());
  CaptureStderr err;
  EXPECT_EQ(eval("varno::open https://example.invalid/"), "");
  // This gives a failure in the background time to print before standard error is checked.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(err.text(), "");
}

// A fix button resolves against the problems drawn on screen, not against the newest stored
// report.
TEST_F(CommandsTest, ActionRunsTheFixOfTheProblemDrawnAtThatPosition) {
  status::StatusReport drawn;
  drawn.Problems = {{"warn", "a", "First", "", "Open settings", "settings", ""},
                    {"warn", "b", "Second", "", "Diagnose", "diagnostics", ""}};
  PanelTestAccess::setReport(p(), drawn);
  p().setView("status");
  p().build();
  // A newer report is stored, but the window still shows the old list.
  status::StatusReport newer;
  newer.Problems = {{"warn", "c", "Other", "", "Join", "join", ""}};
  p().storeReport(newer, panel::stableJSON(newer));

  // The first drawn problem's button runs its "settings" fix; the newer report's "join" at
  // position 0 must not run.
  eval(".root.p.f0.b invoke");
  EXPECT_EQ(p().currentView(), "settings");
  // The settings view draws no fix buttons: nothing is left to resolve against.
  eval("varno::action 0");
  EXPECT_EQ(p().currentView(), "settings");
}

}  // namespace
}  // namespace varno::testing
