// The command lines that varno::rotate, varno::apply and varno::consent hand to the privilege
// prompt, and what the shell makes of them: with root, the scripts run for real against a
// fake /usr/bin/varno laid over /usr/bin in a private mount namespace.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "action_fixture.h"
#include "panel/actions.h"
#include "panel/tcl_bridge.h"

namespace varno::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A fake call with these words and an empty second field, the form every expectation in this file
// uses.
FakeCall call(std::vector<std::string> argv) { return FakeCall{std::move(argv), ""}; }

// The restart that each settings change appends; the && skips it whenever the config write fails.
const std::string kRestart = " && systemctl restart varno-agentd";

class ActionCommandsTest : public ActionTest {
 protected:
  void SetUp() override {
    ActionTest::SetUp();
    // An empty report draws the status view, whose bar .root.sb.t invoke reads.
    showStatus(status::StatusReport{});
  }
  // pkexec runs its arguments, with the fake agent tool at /usr/bin/varno.
  void runForReal() {
    env("VARNO_FAKE_PKEXEC_RUN", "1");
    // The fake pkexec lays this directory over /usr/bin, so the script's /usr/bin/varno reaches
    // the fake tool.
    env("VARNO_FAKE_PKEXEC_USR_BIN", usrBin);
  }
  // Invokes the command and returns the status text right after it, before any worker could
  // change it.
  std::string invoke(const std::string& command) {
    // Both run in one evaluation on the Tk thread, so no queued work can change the text between
    // the command and the read.
    return eval(command + "\n.root.sb.t cget -text");
  }
};

TEST_F(ActionCommandsTest, EachCommandHandsItsScriptToThePromptWithItsTexts) {
  struct Case {
    std::string call;
    std::string busy;
    std::string script;
    std::string done;  // on screen while the refresh after the success gathers
  };
  // The third case shows the quoting: each value sits in single quotes, and an inner quote becomes
  // '\''.
  const Case cases[] = {
      {"varno::rotate", "Rotating certificates\u2026", "/usr/bin/varno rotate",
       "Certificates rotated"},
      {"varno::apply " + panel::q("role=server\nupdate.channel=beta"), "Applying settings\u2026",
       "/usr/bin/varno config set 'role=server' 'update.channel=beta'" + kRestart,
       "Settings applied and agent restarted"},
      {"varno::apply {owner=O'Brien}", "Applying settings\u2026",
       "/usr/bin/varno config set 'owner=O'\\''Brien'" + kRestart,
       "Settings applied and agent restarted"},
      {"varno::consent metrics", "Applying telemetry level\u2026",
       "/usr/bin/varno config set 'telemetry.level=metrics'" + kRestart,
       "Telemetry level set to metrics"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    // Clears the fake call log, so calls() holds only this case's runs.
    fs::remove(log);
    // Counts the gatherings so far, so the check below sees exactly one new one for this case.
    const size_t gathered = statusAtGathers().size();
    EXPECT_EQ(invoke(c.call), c.busy);
    waitIdle();
    // Without runForReal the fake prompt logs its words and runs nothing, so only the pkexec call
    // appears.
    EXPECT_THAT(calls(), ElementsAre(call({"pkexec", "sh", "-c", c.script})));
    const auto atGathers = statusAtGathers();
    // One refresh per success, and the status text at its gathering is the done text.
    ASSERT_EQ(atGathers.size(), gathered + 1);
    EXPECT_EQ(atGathers.back(), c.done);
  }
}

TEST_F(ActionCommandsTest, RotateReachesTheAgentTool) {
  if (!canOverlayUsrBin()) GTEST_SKIP() << "needs root for a private mount namespace";
  runForReal();
  eval("varno::rotate");
  waitIdle();
  // The second call is the fake tool at /usr/bin/varno, run by sh with the script's words.
  EXPECT_THAT(calls(), ElementsAre(call({"pkexec", "sh", "-c", "/usr/bin/varno rotate"}),
                                   call({"varno", "rotate"})));
}

TEST_F(ActionCommandsTest, ApplyWithNothingButBlankLinesDoesNothing) {
  // A missing argument arrives as the empty text.
  std::vector<std::string> invocations = {"varno::apply"};
  // Empty text, newlines, tabs, carriage returns and a no-break space all count as blank: no
  // worker starts and the status keeps its text.
  for (const char* lines : {"", "\n", " \n\t\r\n", " \n\t\r\n\u00a0\n  "}) {
    invocations.push_back("varno::apply " + panel::q(lines));
  }
  for (const std::string& apply : invocations) {
    SCOPED_TRACE(apply);
    p().setStatusBar("before");
    EXPECT_EQ(invoke(apply), "before");
    EXPECT_EQ(panel::runningActionWorkers(), 0u);
  }
  EXPECT_THAT(calls(), IsEmpty());
}

TEST_F(ActionCommandsTest, ApplyHandsTheToolEachValueUnchanged) {
  if (!canOverlayUsrBin()) GTEST_SKIP() << "needs root for a private mount namespace";
  runForReal();
  // A file that appears only if the shell runs part of a value as a command.
  const std::string stray = dir.path() + "/pwned";
  // A quote, shell syntax, blanks and a carriage return around a setting, a blank one.
  eval("varno::apply [list " + panel::q("owner=O'Brien") + " " +
       panel::q("  region=eu west $(touch " + stray + ")\r") + " {} " +
       panel::q("\tb=c'; touch " + stray + "; '") + "]");
  waitIdle();

  // Outer blanks and the carriage return are trimmed and the blank value is dropped, while inner
  // quotes and $( ) pass as they stand.
  const std::vector<std::string> words = {"owner=O'Brien", "region=eu west $(touch " + stray + ")",
                                          "b=c'; touch " + stray + "; '"};
  std::vector<std::string> tool = {"varno", "config", "set"};
  tool.insert(tool.end(), words.begin(), words.end());
  const auto ran = calls();
  // pkexec, then the tool, then the restart, in that order.
  ASSERT_EQ(ran.size(), 3u) << ::testing::PrintToString(ran);
  // Only the start of the script is checked here; the escaping of the first value is pinned by the
  // case test.
  EXPECT_THAT(ran[0].argv,
              ElementsAre("pkexec", "sh", "-c",
                          ::testing::StartsWith("/usr/bin/varno config set 'owner=O'\\''Brien' ")));
  EXPECT_EQ(ran[1], call(tool));
  EXPECT_EQ(ran[2], call({"systemctl", "restart", "varno-agentd"}));
  EXPECT_FALSE(fs::exists(stray));
}

TEST_F(ActionCommandsTest, AFailedWriteRestartsNothingAndShowsTheToolsWords) {
  if (!canOverlayUsrBin()) GTEST_SKIP() << "needs root for a private mount namespace";
  runForReal();
  // The fake tool prints these two lines and exits 2, so sh stops before the restart.
  env("VARNO_FAKE_VARNO_OUTPUT", "config: unknown key colour\nsee varno config --help\n");
  env("VARNO_FAKE_VARNO_EXIT", "2");
  eval("varno::apply colour=blue");

  // The box opens before waitIdle, because the worker waits under it until it is closed.
  auto box = closeBox();
  ASSERT_TRUE(box);
  EXPECT_EQ(box->message,
            "That did not complete.\n\nconfig: unknown key colour\nsee varno config --help");
  waitIdle();
  // The status bar keeps only the first line of the tool's output.
  EXPECT_EQ(statusText(), "Failed: config: unknown key colour");
  EXPECT_THAT(calls(), ElementsAre(call({"pkexec", "sh", "-c",
                                         "/usr/bin/varno config set 'colour=blue'" + kRestart}),
                                   call({"varno", "config", "set", "colour=blue"})));
  // No refresh follows a failure.
  EXPECT_THAT(statusAtGathers(), IsEmpty());
}

TEST_F(ActionCommandsTest, ConsentPassesAnyLevelUnchanged) {
  if (!canOverlayUsrBin()) GTEST_SKIP() << "needs root for a private mount namespace";
  runForReal();
  // A level with quotes and a command that would create pwned if the shell split it.
  const std::string level = " full'; touch " + dir.path() + "/pwned; echo '";
  eval("varno::consent " + panel::q(level));
  waitIdle();
  const auto ran = calls();
  ASSERT_EQ(ran.size(), 3u) << ::testing::PrintToString(ran);
  // The tool receives the level verbatim, leading blank included, unlike apply's trimmed values.
  EXPECT_EQ(ran[1], call({"varno", "config", "set", "telemetry.level=" + level}));
  EXPECT_EQ(ran[2], call({"systemctl", "restart", "varno-agentd"}));
  // The done text carries the level as given.
  EXPECT_THAT(statusAtGathers(), ElementsAre("Telemetry level set to " + level));
  EXPECT_FALSE(fs::exists(dir.path() + "/pwned"));
}

}  // namespace
}  // namespace varno::testing
