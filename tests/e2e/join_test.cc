// The real panel on a machine that has not joined the fleet yet.
#include <gmock/gmock.h>

#include <algorithm>
#include <string>
#include <vector>

#include "e2e_test_base.h"

namespace varno::testing {
namespace {

using namespace std::chrono_literals;

class Join : public E2ETest {};

// Position of the first event equal to `e` at or after `from`; events.size() when none.
size_t indexOf(const std::vector<std::string>& events, const std::string& e, size_t from = 0) {
  auto it =
      std::find(events.begin() + static_cast<long>(std::min(from, events.size())), events.end(), e);
  return static_cast<size_t>(it - events.begin());
}

TEST_F(Join, JoiningThroughThePromptEndsOnTheStatusViewWithTheWelcome) {
  MachineShape shape;
  shape.clientCert = std::nullopt;
  shape.writableTls = true;
  writeMachine(m, shape);
  // What the agent's tool leaves behind when the fleet accepts the token.
  issueThroughPrompt(m, "client.crt", std::chrono::hours(24 * 90));

  ASSERT_NO_FATAL_FAILURE(start(".root.join.btn"));
  PanelProcess& p = panel();
  EXPECT_EQ(p.send("winfo exists .root.sec"), "0");
  expectTexts({
      {".root.t", "Join the fleet"},
      {".root.s1.f.v", "4c1f0a9e7d3b42c8a6e5f1d2b3c4a5e6"},
      {".root.s1.hv", "WS-07  →  ws-07.varno.internal"},
      {".root.sb.t", "Not enrolled"},
  });
  // Not enrolled is the only problem, so no warning line.
  EXPECT_EQ(p.send("winfo exists .root.warn"), "0");
  p.screenshot("join");

  p.recordEvents();
  p.send("set ::join_token {  TOKEN-7f3a-91c2  }\nset ::join_role server\n.root.join.btn invoke");

  ASSERT_TRUE(p.waitForWidget(".root.sec", 30s)) << "the status view never came after the join";
  ASSERT_TRUE(eventually(
      [&] {
        auto ev = p.events();
        return indexOf(ev, "bar:Welcome to the fleet.") < ev.size();
      },
      20s))
      << "no welcome in the status bar";

  // The prompt was asked exactly once, with the trimmed token as one word and no shell.
  auto pk = m.callsOf("pkexec");
  ASSERT_EQ(pk.size(), 1u);
  EXPECT_EQ(pk[0].argv, (std::vector<std::string>{"pkexec", "/usr/bin/varno", "join", "--token",
                                                  "TOKEN-7f3a-91c2", "--role", "server"}));
  EXPECT_EQ(pk[0].input, "");
  auto tool = m.callsOf("varno");
  ASSERT_EQ(tool.size(), 1u);
  EXPECT_EQ(tool[0].argv, (std::vector<std::string>{"varno", "join", "--token", "TOKEN-7f3a-91c2",
                                                    "--role", "server"}));

  // The busy text, then the status view built from the new report, then the welcome on it.
  auto ev = p.events();
  size_t busy = indexOf(ev, "bar:Joining the fleet… the desktop will ask for your password.");
  size_t status = indexOf(ev, "build:status", busy);
  size_t welcome = indexOf(ev, "bar:Welcome to the fleet.", status);
  EXPECT_LT(busy, ev.size()) << ::testing::PrintToString(ev);
  EXPECT_LT(status, ev.size()) << ::testing::PrintToString(ev);
  EXPECT_LT(welcome, ev.size()) << ::testing::PrintToString(ev);
  // No other view was drawn between the status view and the welcome.
  for (size_t i = status + 1; i < welcome && welcome < ev.size(); ++i) {
    EXPECT_NE(ev[i].rfind("build:", 0), 0u) << ev[i];
  }
  // The machine is enrolled now: the client row shows the issued certificate.
  std::string client = p.send(".root.sec.s1.v0 cget -text");
  EXPECT_EQ(client.rfind("89 days left", 0), 0u) << client;
}

TEST_F(Join, ARefusedJoinShowsTheErrorBoxAndEnablesTheButtonAgain) {
  MachineShape shape;
  shape.clientCert = std::nullopt;
  writeMachine(m, shape);
  m.fakeEnv["VARNO_FAKE_PKEXEC_OUTPUT"] =
      "Error executing command as another user: Not authorized\n";
  m.fakeEnv["VARNO_FAKE_PKEXEC_EXIT"] = "127";

  ASSERT_NO_FATAL_FAILURE(start(".root.join.btn"));
  PanelProcess& p = panel();
  p.recordEvents();
  p.send("set ::join_token TOKEN-1\n.root.join.btn invoke");

  // The worker waits under the modal box; the message names the failure and the terminal
  // hint shows the placeholder, never the token.
  ASSERT_TRUE(p.waitForWidget(".__tk__messagebox")) << "no error box";
  std::string msg = p.send(".__tk__messagebox.msg cget -text");
  EXPECT_EQ(msg,
            "Enrolment did not complete.\n\nError executing command as another user: Not "
            "authorized\n\nYou can also run in a terminal:\n  sudo varno join --token <token> "
            "--role laptop");
  EXPECT_EQ(p.send("wm title .__tk__messagebox"), "Join failed");
  EXPECT_EQ(p.send(".root.join.btn instate disabled"), "1");
  p.screenshot("join-failed", ".__tk__messagebox");
  p.send(".__tk__messagebox.ok invoke");

  EXPECT_TRUE(p.waitForText(".root.sb.t cget -text", "Join failed").ok);
  EXPECT_EQ(p.send(".root.join.btn instate disabled"), "0");
  EXPECT_EQ(p.send("winfo exists .root.sec"), "0");
  EXPECT_EQ(m.callsOf("pkexec").size(), 1u);
  EXPECT_TRUE(m.callsOf("varno").empty());
}

// The tool enrols the machine and leaves the agent it started running with the tool's output:
// the join is over when the tool ends. The status view and the welcome come at once, nothing
// the join ran stays unreaped, and what the tool started runs on, writing to that output long
// after the welcome, to the end of its work.
TEST_F(Join, AJoinWhoseToolLeavesAProcessHoldingItsOutputEndsWithTheTool) {
  MachineShape shape;
  shape.clientCert = std::nullopt;
  shape.writableTls = true;
  writeMachine(m, shape);
  issueThroughPrompt(m, "client.crt", std::chrono::hours(24 * 90));
  const std::string left = m.workDir() + "/left";
  const std::string writes = m.workDir() + "/writes";
  m.fakeEnv["VARNO_FAKE_VARNO_LEAVE"] = left;
  m.fakeEnv["VARNO_FAKE_VARNO_LEAVE_WRITES"] = writes;

  ASSERT_NO_FATAL_FAILURE(start(".root.join.btn"));
  PanelProcess& p = panel();
  p.recordEvents();
  p.send("set ::join_token TOKEN-1\n.root.join.btn invoke");
  ASSERT_TRUE(eventually([&] { return !pidsIn(left).empty(); })) << "the tool did not run";

  // Generous, for a gathering on a loaded machine: what the tool left writes to its output
  // until it is let go.
  EXPECT_TRUE(eventually(
      [&] {
        auto ev = p.events();
        return indexOf(ev, "bar:Welcome to the fleet.") < ev.size();
      },
      30s))
      << ::testing::PrintToString(p.events());
  EXPECT_EQ(p.send("winfo exists .root.sec"), "1");
  EXPECT_EQ(p.send("winfo exists .root.join.btn"), "0");
  EXPECT_THAT(zombieChildren(p.pid()), ::testing::IsEmpty());
  const auto started = pidsIn(left);
  ASSERT_EQ(started.size(), 1u);
  EXPECT_FALSE(hasEnded(started[0])) << "what the tool started was ended";
  EXPECT_TRUE(helperFinishes(writes, started[0])) << "what the tool started died on the way";
}

}  // namespace
}  // namespace varno::testing
