// The join view in a real Tk: the three steps, the machine ID and its Copy button, the
// host-name preview, the form's variables through rebuilds, the warning, what the buttons
// call, and a join under way through rebuilds.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "action_fixture.h"
#include "base/fleet.h"
#include "base/time.h"
#include "command_recorder.h"
#include "panel_access.h"
#include "tk_support.h"

namespace varno::testing {
namespace {

using panel::PanelTestAccess;
using status::Problem;
using status::StatusReport;
using ::testing::ElementsAre;

const std::string kDomain(base::kFleetDomain);

StatusReport unenrolled() {
  StatusReport r;
  r.Identity.Hostname = "WS-07";
  r.Identity.MachineID = "4f1c9a2be07d4c33a1e5b8f09d2c6e71";
  r.Problems = {
      {"fail", "not_enrolled", "This machine is not enrolled", "", "Join the fleet", "join", ""}};
  return r;
}

class JoinViewTest : public TkTest {
 protected:
  void show(const StatusReport& r) {
    PanelTestAccess::setReport(p(), r);
    p().setView("join");
    p().build();
    eval("update");
  }
  std::string cget(const std::string& path, const std::string& option) {
    return eval(path + " cget " + option);
  }
};

TEST_F(JoinViewTest, TheThreeStepsAndTheirWidgets) {
  show(unenrolled());

  EXPECT_EQ(cget(".root.wm", "-image"), "ic_wordmark");
  EXPECT_EQ(text(".root.t"), "Join the fleet");
  EXPECT_EQ(text(".root.s"), "This machine isn't enrolled yet. Three steps.");
  EXPECT_EQ(text(".root.s1"), "1 \u00b7 Send your machine ID to your admin");
  EXPECT_EQ(text(".root.s2"), "2 \u00b7 Paste the claim token they send back");
  EXPECT_EQ(text(".root.join"), "3 \u00b7 Join");
  EXPECT_EQ(text(".root.s1.k"), "Machine ID");
  EXPECT_EQ(text(".root.s1.hk"), "Hostname");
  EXPECT_EQ(text(".root.s1.rk"), "Role");
  EXPECT_EQ(text(".root.s2.h"),
            "Tokens are single-use and expire. If yours was already used, ask for a new one.");
  EXPECT_EQ(text(".root.join.btn"), "Join the fleet");
  EXPECT_EQ(cget(".root.join.btn", "-image"), "ic_join");
  EXPECT_EQ(text(".root.join.h"), "Asks for your password once");
  EXPECT_EQ(text(".root.diag"), "Diagnostics");
  EXPECT_EQ(cget(".root.diag", "-command"), "varno::view diagnostics");
  EXPECT_EQ(cget(".root.s1.f.v", "-style"), "Mono.TLabel");

  // Grid rows of the first box.
  EXPECT_EQ(gridInfo(".root.s1.k")["row"], "0");
  EXPECT_EQ(gridInfo(".root.s1.f")["row"], "1");
  EXPECT_EQ(gridInfo(".root.s1.f")["columnspan"], "2");
  EXPECT_EQ(gridInfo(".root.s1.hv")["row"], "2");
  EXPECT_EQ(gridInfo(".root.s1.hv")["column"], "1");
  EXPECT_EQ(gridInfo(".root.s1.rv")["row"], "3");

  // Role choice: read-only, the three roles of the fleet's join, laptop first.
  EXPECT_EQ(cget(".root.s1.rv", "-values"), "laptop server cabinet");
  EXPECT_EQ(cget(".root.s1.rv", "-state"), "readonly");
  EXPECT_EQ(eval(".root.s1.rv get"), "laptop");

  EXPECT_EQ(text(".root.sb.t"), "Not enrolled");
  EXPECT_FALSE(exists(".root.sb.r"));
  // No warning for a machine whose only problem is that it is not enrolled.
  EXPECT_FALSE(exists(".root.warn"));

  const std::string shot = screenshot("join-view");
  std::filesystem::copy_file(shot, "/tmp/join-view.png",
                             std::filesystem::copy_options::overwrite_existing);
}

TEST_F(JoinViewTest, MachineIDIsShownAndCopiedAsOneLiteralWord) {
  StatusReport r = unenrolled();
  const std::string id = "id {x} \"y\" $z [exec true] back\\slash }";
  r.Identity.MachineID = id;
  show(r);

  EXPECT_EQ(text(".root.s1.f.v"), id);
  ASSERT_TRUE(exists(".root.s1.f.c"));
  EXPECT_EQ(text(".root.s1.f.c"), "Copy");
  EXPECT_EQ(eval("dict get [pack info .root.s1.f.c] -side"), "right");
  // A well-formed command of three words.
  EXPECT_EQ(eval("llength [.root.s1.f.c cget -command]"), "3");

  CommandRecorder rec({"copy"});
  eval(".root.s1.f.c invoke");
  EXPECT_THAT(rec.calls(), ElementsAre(std::vector<std::string>{"copy", id, "machine ID"}));
}

TEST_F(JoinViewTest, AnEmptyMachineIDShowsTheFallbackAndNoCopyButton) {
  StatusReport r = unenrolled();
  r.Identity.MachineID = "";
  show(r);

  EXPECT_EQ(text(".root.s1.f.v"), "unreadable: /etc/machine-id");
  EXPECT_FALSE(exists(".root.s1.f.c"));
  // The rest of the view is there.
  EXPECT_TRUE(exists(".root.join.btn"));
  EXPECT_EQ(text(".root.sb.t"), "Not enrolled");
}

TEST_F(JoinViewTest, HostNamePreview) {
  struct Case {
    std::string host, want;
  };
  const Case cases[] = {
      {"WS-07", "WS-07  \u2192  ws-07." + kDomain},
      {"", "  \u2192  ." + kDomain},
      {"\u00c9COLE-\u0411", "\u00c9COLE-\u0411  \u2192  \u00e9cole-\u0431." + kDomain},
  };
  for (const auto& c : cases) {
    StatusReport r = unenrolled();
    r.Identity.Hostname = c.host;
    show(r);
    EXPECT_EQ(text(".root.s1.hv"), c.want) << c.host;
  }
}

TEST_F(JoinViewTest, WarningShowsOnlyTheFirstProblemUnlessItIsNotEnrolled) {
  const Problem notEnrolled{"fail", "not_enrolled", "This machine is not enrolled", "", "", "join",
                            ""};
  const Problem meshDown{"fail", "mesh_down", "Mesh is down", "detail", "", "", ""};
  const Problem stale{"warn", "loop_stale", "Agent loop is stale", "", "", "", ""};
  struct Case {
    std::vector<Problem> problems;
    std::string warning;  // empty: no warning label
  };
  const Case cases[] = {
      {{}, ""},
      {{notEnrolled}, ""},
      {{notEnrolled, meshDown}, ""},
      {{meshDown, stale}, "Mesh is down"},
      {{stale, notEnrolled}, "Agent loop is stale"},
  };
  for (const auto& c : cases) {
    StatusReport r = unenrolled();
    r.Problems = c.problems;
    show(r);
    SCOPED_TRACE(c.warning);
    if (c.warning.empty()) {
      EXPECT_FALSE(exists(".root.warn"));
    } else {
      ASSERT_TRUE(exists(".root.warn"));
      EXPECT_EQ(text(".root.warn"), c.warning);
      // Right after the Join box, in the part of the view that scrolls; Diagnostics below it.
      EXPECT_EQ(eval("lsearch [pack slaves .root.fin] .root.warn"),
                std::to_string(std::stoi(eval("lsearch [pack slaves .root.fin] .root.join")) + 1));
      auto top = [](const std::string& w) { return std::stoi(eval("winfo rooty " + w)); };
      EXPECT_LT(top(".root.join"), top(".root.warn"));
      EXPECT_GE(top(".root.diag"), top(".root.fw") + std::stoi(eval("winfo height .root.fw")));
    }
  }
}

TEST_F(JoinViewTest, ATitleWithTclSpecialsIsShownAsItStands) {
  StatusReport r = unenrolled();
  const std::string title = "Broken {brace [exec touch /nonexistent/x] $env(HOME) \"q\\";
  r.Problems = {{"warn", "repo_conflict", title, "", "", "", ""}};
  show(r);
  EXPECT_EQ(text(".root.warn"), title);
}

// The report an unenrolled machine gives after the agent wrote its last run again at
// 10:00:<second>: a change the refresh loop redraws the join view for.
StatusReport agentRanAgain(int second) {
  StatusReport r = unenrolled();
  status::LastRun run;
  run.At = base::fromCivil(2026, 5, 1, 10, 0, second, 0, 0);
  r.LastRun = run;
  return r;
}

// The join view opened anew, coming from the status view as its join problem's button does.
void reopenJoin(panel::Panel& p) {
  p.setView("status");
  p.build();
  p.setView("join");
  p.build();
  eval("update");
}

TEST_F(JoinViewTest, ARebuildKeepsTheTokenAndRoleTheUserGaveAndANewViewStartsEmpty) {
  auto expectFresh = [this] {
    EXPECT_EQ(eval("set ::join_role"), "laptop");
    EXPECT_EQ(eval(".root.s1.rv get"), "laptop");
    EXPECT_EQ(eval(".root.s2.e get"), "");
    EXPECT_EQ(eval("focus -lastfor ."), ".root.s2.e");
    EXPECT_EQ(eval(".root.join.btn instate disabled"), "0");
  };
  // Left over from an earlier join view: a view opened anew does not show them.
  eval("set ::join_token old-token\nset ::join_role cabinet");
  show(unenrolled());
  expectFresh();

  // The user picks the role, then pastes the token into the entry.
  const std::string token = "TOKEN-7f3a-91c2 {x} $y [z]";
  eval(
      ".root.s1.rv current 1\nevent generate .root.s1.rv <<ComboboxSelected>>\n"
      "focus -force .root.s2.e\nupdate\nclipboard clear\nclipboard append " +
      panel::q(token) + "\nevent generate .root.s2.e <<Paste>>\nupdate");
  ASSERT_EQ(eval(".root.s2.e get"), token);
  ASSERT_EQ(eval("set ::join_role"), "server");

  CaptureStderr err;
  for (int second : {5, 10}) {
    SCOPED_TRACE(second);
    TkPanel::setGathered(agentRanAgain(second));
    ASSERT_EQ(p().pollCycle(), panel::Panel::Cycle::Rebuilt);
    eval("update");
    EXPECT_EQ(eval(".root.s2.e get"), token);
    EXPECT_EQ(eval(".root.s1.rv get"), "server");
    EXPECT_EQ(eval("focus -lastfor ."), ".root.s2.e");
    // Typing goes on after the token, not before it.
    EXPECT_EQ(eval(".root.s2.e index insert"), std::to_string(token.size()));
    EXPECT_EQ(text(".root.sb.t"), "Not enrolled");
  }
  EXPECT_EQ(err.text().find("TOKEN-7f3a"), std::string::npos) << err.text();

  // Opened anew, coming from another view: as the first time.
  reopenJoin(p());
  expectFresh();
}

// Key presses queued for the token entry as the keyboard queues them: behind whatever already
// waits for the window's thread, each bound to the entry of the moment it was typed.
// Each key is a keysym, with modifiers before it ("Shift-Left").
std::string keys(const std::vector<std::string>& pressed) {
  std::string s;
  for (const std::string& k : pressed) {
    const size_t dash = k.rfind('-');
    const std::string mods = dash == std::string::npos ? "" : k.substr(0, dash + 1);
    s += "event generate .root.s2.e <" + mods + "KeyPress-" + k.substr(mods.size()) +
         "> -when tail\n";
  }
  return s;
}
std::string typing(std::string_view text) {
  std::vector<std::string> pressed;
  for (char c : text) pressed.push_back(c == '-' ? "minus" : std::string(1, c));
  return keys(pressed);
}

// The user's place in the token entry: the cursor, the selection and what part is in sight.
struct EntryPlace {
  std::string insert, selection, xview;
  bool operator==(const EntryPlace&) const = default;
};
EntryPlace entryPlace() {
  return {eval(".root.s2.e index insert"),
          eval("if {[.root.s2.e selection present]} {list [.root.s2.e index sel.first] "
               "[.root.s2.e index sel.last]}"),
          eval(".root.s2.e xview")};
}
void PrintTo(const EntryPlace& e, std::ostream* os) {
  *os << "insert " << e.insert << ", selection {" << e.selection << "}, xview {" << e.xview << "}";
}

TEST_F(JoinViewTest, TheUsersPlaceInTheTokenEntrySurvivesEveryRebuild) {
  const std::string longToken(160, 'k');
  struct Place {
    std::string name;
    std::string before;  // what the user does in the entry before the refresh
    std::string after;   // and what the user types after it
    std::string want;    // the token then
  };
  const Place places[] = {
      // A forgotten prefix, added after going back to the start.
      {"home", typing("7f3a-91bc") + keys({"Home"}), typing("claim-"), "claim-7f3a-91bc"},
      // The whole token selected to type over it.
      {"all selected", typing("7f3a-91bc") + keys({"Control-slash"}), typing("new-1"), "new-1"},
      // A part selected from the cursor back, in the middle.
      {"part selected", typing("7f3a-91bc") + keys({"Left", "Left", "Shift-Left", "Shift-Left"}),
       typing("x"), "7f3a-xbc"},
      // A token longer than the entry, scrolled to its end, the cursor a little back.
      {"scrolled", "set ::join_token " + longToken + "\n" + keys({"End", "Left", "Left"}),
       typing("z"), longToken.substr(0, 158) + "zkk"},
  };
  StatusReport warned = unenrolled();
  warned.Problems.insert(warned.Problems.begin(),
                         {"warn", "loop_stale", "Agent loop is stale", "", "", "", ""});
  struct Refresh {
    std::string name;
    StatusReport report;
  };
  // One refresh that changes nothing the view shows, one that brings the warning line.
  const Refresh refreshes[] = {{"texts unchanged", agentRanAgain(5)}, {"warning comes", warned}};

  for (const Refresh& refresh : refreshes) {
    for (const Place& place : places) {
      SCOPED_TRACE(refresh.name + ", " + place.name);
      TkPanel::reset();
      show(unenrolled());
      eval("focus -force .root.s2.e\nupdate\n" + place.before + "update");
      const EntryPlace before = entryPlace();
      if (place.name == "scrolled") {
        ASSERT_GT(std::stod(eval("lindex [.root.s2.e xview] 0")), 0.0);
      }

      TkPanel::setGathered(refresh.report);
      ASSERT_EQ(p().pollCycle(), panel::Panel::Cycle::Rebuilt);
      eval("update");
      EXPECT_EQ(exists(".root.warn"), refresh.name == "warning comes");
      EXPECT_EQ(entryPlace(), before);
      EXPECT_EQ(eval("focus"), ".root.s2.e");

      eval(place.after + "update");
      EXPECT_EQ(eval(".root.s2.e get"), place.want);
    }
  }
}

TEST_F(JoinViewTest, KeysTypedWhileTheViewIsRefreshedAllArriveInOrder) {
  const Problem stale{"warn", "loop_stale", "Agent loop is stale", "", "", "", ""};
  // The state of a machine that is not enrolled flaps: every cycle finds a change, and the
  // join view is drawn again and again while the user types. First nothing the view shows
  // changes; then every other cycle brings a warning line and the next takes it away, so the
  // view is made anew under the user's keys.
  for (const bool warning : {false, true}) {
    SCOPED_TRACE(warning ? "a warning comes and goes" : "texts unchanged");
    TkPanel::reset();
    show(unenrolled());
    eval("focus -force .root.s2.e\nupdate");
    std::string typed;
    const std::string alphabet = "0123456789abcdef-";
    for (int i = 0; i < 30; ++i) {
      StatusReport r = agentRanAgain(i);
      if (warning && i % 2 == 1) r.Problems.insert(r.Problems.begin(), stale);
      std::string keys;
      for (int k = 0; k < 10; ++k) keys += alphabet[static_cast<size_t>(i * 10 + k) % 17];
      typed += keys;
      // The refresh thread's rebuild waits for the window's thread; the user's keys come
      // while it waits, and are handled after it.
      interleave(
          [&] {
            TkPanel::setGathered(r);
            EXPECT_EQ(p().pollCycle(), panel::Panel::Cycle::Rebuilt);
          },
          [&] { eval(typing(keys)); });
    }
    eval("update");
    EXPECT_EQ(exists(".root.warn"), warning);
    EXPECT_EQ(eval(".root.s2.e get"), typed);
    EXPECT_EQ(eval(".root.s2.e index insert"), std::to_string(typed.size()));
  }
}

TEST_F(JoinViewTest, ReturnInTheTokenEntryJoinsLikeTheButton) {
  show(unenrolled());
  CommandRecorder rec({"join"});
  const std::string token = " tok {en} $x [y] \"z\" ";
  eval("set ::join_token " + panel::q(token) + "\nset ::join_role cabinet");

  eval(".root.join.btn invoke");
  eval("focus -force .root.s2.e\nupdate\nevent generate .root.s2.e <Return>\nupdate");
  // Only the entry carries the binding.
  EXPECT_EQ(eval("bind .root.s1.rv <Return>"), "");

  const std::vector<std::string> want = {"join", token, "cabinet"};
  EXPECT_THAT(rec.calls(), ElementsAre(want, want));
}

// A join under way, with the fake privilege prompt held open until the test lets it answer.
class JoinUnderWayTest : public ActionTest {
 protected:
  void showJoin() {
    const StatusReport r = unenrolled();
    p().storeReport(r, panel::stableJSON(r));
    setGathered(r);
    p().setView("join");
    p().build();
    // Wide enough that the status bar shows the busy text whole.
    eval("wm geometry . 1200x900\nupdate");
  }
  // A refresh cycle that finds the report changed.
  void refreshFindsAChange(int second) {
    setGathered(agentRanAgain(second));
    ASSERT_EQ(p().pollCycle(), panel::Panel::Cycle::Rebuilt);
    eval("update");
  }
  void expectRunning() {
    EXPECT_EQ(statusText(), "Joining the fleet\u2026 the desktop will ask for your password.");
    EXPECT_EQ(eval(".root.join.btn instate disabled"), "1");
  }
};

TEST_F(JoinUnderWayTest, EveryRebuildShowsTheJoinRunningUntilItEnds) {
  env("VARNO_FAKE_PKEXEC_HOLD", dir.path() + "/release");
  env("VARNO_FAKE_PKEXEC_OUTPUT", "token expired\n");
  env("VARNO_FAKE_PKEXEC_EXIT", "1");
  showJoin();
  eval("set ::join_role server\n.root.s2.e insert end TOKEN-1\n.root.join.btn invoke");
  ASSERT_TRUE(waitFor([this] { return calls().size() == 1; }));
  expectRunning();

  // The password prompt is open; the agent writes its last run.
  ASSERT_NO_FATAL_FAILURE(refreshFindsAChange(5));
  expectRunning();
  EXPECT_EQ(eval(".root.s2.e get"), "TOKEN-1");
  EXPECT_EQ(eval(".root.s1.rv get"), "server");
  // The button offers no second join.
  eval(".root.join.btn invoke");
  expectRunning();

  // Opened anew while the join runs (from the status view's join problem): empty, and running.
  reopenJoin(p());
  expectRunning();
  EXPECT_EQ(eval(".root.s2.e get"), "");

  // The prompt answers: refused. Under the error box the join still runs.
  dir.write("release", "");
  ASSERT_TRUE(waitFor([this] { return boxOpen(); }));
  ASSERT_NO_FATAL_FAILURE(refreshFindsAChange(10));
  expectRunning();

  ASSERT_TRUE(closeBox());
  waitIdle();
  EXPECT_EQ(statusText(), "Join failed");
  EXPECT_EQ(eval(".root.join.btn instate disabled"), "0");
  EXPECT_FALSE(PanelTestAccess::joinBusy(p()));
  // Ended: rebuilt, the view is as before the join.
  ASSERT_NO_FATAL_FAILURE(refreshFindsAChange(15));
  EXPECT_EQ(statusText(), "Not enrolled");
  EXPECT_EQ(eval(".root.join.btn instate disabled"), "0");
  EXPECT_EQ(calls().size(), 1u);
}

}  // namespace
}  // namespace varno::testing
