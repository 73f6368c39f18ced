// A problem's fix in the real panel: "Rotate now" on a host certificate that is due, and a
// click that races the redraw of the problem list.
#include <gmock/gmock.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "e2e_test_base.h"

namespace varno::testing {
namespace {

using namespace std::chrono_literals;

class Fix : public E2ETest {};

// A development machine whose host certificate is inside the renewal window.
MachineShape dueHostCertificate() {
  MachineShape shape;
  shape.role = "dev";
  shape.hostCert = std::chrono::hours(24 * 5 + 12);
  shape.writableTls = true;
  return shape;
}

const std::string kHostDue = "Host certificate expires in 5 days";

TEST_F(Fix, RotateNowRunsTheRotationThroughThePromptAndRefreshes) {
  writeMachine(m, dueHostCertificate());
  issueThroughPrompt(m, "host.crt", std::chrono::hours(24 * 200));

  ASSERT_NO_FATAL_FAILURE(start(".root.p.f0.b"));
  PanelProcess& p = panel();
  expectTexts({
      {".root.p.f0.t", kHostDue},
      {".root.p.f0.b", "Rotate now"},
      {".root.p.f0.d", "It renews automatically on the agent's next loop."},
  });
  EXPECT_EQ(p.send("winfo exists .root.p.f1"), "0");
  EXPECT_EQ(p.send(".root.sec.s1.i1 cget -image"), "ic_warn");
  p.screenshot("status-rotate");

  p.recordEvents();
  p.send(".root.p.f0.b invoke");

  // The fresh certificate is read at once: the problem goes and the row turns green.
  auto gone = p.waitForText("winfo exists .root.p", "0", 20s);
  EXPECT_TRUE(gone.ok) << "the problem stayed";
  std::string host = p.send(".root.sec.s1.v1 cget -text");
  EXPECT_EQ(host.rfind("199 days left", 0), 0u) << host;

  auto pk = m.callsOf("pkexec");
  ASSERT_EQ(pk.size(), 1u);
  EXPECT_EQ(pk[0].argv, (std::vector<std::string>{"pkexec", "sh", "-c", "varno rotate"}));
  auto tool = m.callsOf("varno");
  ASSERT_EQ(tool.size(), 1u);
  EXPECT_EQ(tool[0].argv, (std::vector<std::string>{"varno", "rotate"}));

  auto ev = p.events();
  auto busy = std::find(ev.begin(), ev.end(), "bar:Working on: " + kHostDue);
  auto done = std::find(busy, ev.end(), "bar:Done: " + kHostDue);
  auto rebuilt = std::find(done, ev.end(), "build:status");
  EXPECT_NE(busy, ev.end()) << ::testing::PrintToString(ev);
  EXPECT_NE(done, ev.end()) << ::testing::PrintToString(ev);
  EXPECT_NE(rebuilt, ev.end()) << ::testing::PrintToString(ev);
}

// The tool starts a process that inherits its output (a helper that logs there) and ends,
// failing or succeeding: the fix is over when the tool ends and shows its outcome at once,
// nothing it ran stays unreaped, and what the tool started runs on, writing to its output long
// after the outcome, to the end of its work.
TEST_F(Fix, RotateNowWhoseToolLeavesAProcessHoldingItsOutputEndsWithTheTool) {
  struct Case {
    std::string name;
    bool succeeds;
  };
  for (const Case& c : {Case{"succeeding", true}, Case{"failing", false}}) {
    SCOPED_TRACE(c.name);
    m.fakeEnv.clear();
    writeMachine(m, dueHostCertificate());
    if (c.succeeds) {
      issueThroughPrompt(m, "host.crt", std::chrono::hours(24 * 200));
    } else {
      m.fakeEnv["VARNO_FAKE_PKEXEC_RUN"] = "1";
      m.fakeEnv["VARNO_FAKE_VARNO_OUTPUT"] = "certificate service unreachable\n";
      m.fakeEnv["VARNO_FAKE_VARNO_EXIT"] = "1";
    }
    const std::string left = m.workDir() + "/left-" + c.name;
    const std::string writes = m.workDir() + "/writes-" + c.name;
    m.fakeEnv["VARNO_FAKE_VARNO_LEAVE"] = left;
    m.fakeEnv["VARNO_FAKE_VARNO_LEAVE_WRITES"] = writes;

    ASSERT_NO_FATAL_FAILURE(start(".root.p.f0.b"));
    PanelProcess& p = panel();
    // A probe of a gathering on a loaded machine may run out of time; the next one follows.
    ASSERT_TRUE(p.waitForText(".root.p.f0.t cget -text", kHostDue, 30s).ok);
    p.recordEvents();
    p.send(".root.p.f0.b invoke");
    ASSERT_TRUE(eventually([&] { return !pidsIn(left).empty(); })) << "the tool did not run";

    // Generous, for a gathering on a loaded machine: what the tool left writes to its output
    // until it is let go.
    if (c.succeeds) {
      EXPECT_TRUE(eventually(
          [&] {
            auto ev = p.events();
            return std::find(ev.begin(), ev.end(), "bar:Done: " + kHostDue) != ev.end();
          },
          30s))
          << ::testing::PrintToString(p.events());
      EXPECT_TRUE(p.waitForText("winfo exists .root.p", "0", 30s).ok) << "the problem stayed";
    } else {
      ASSERT_TRUE(p.waitForWidget(".__tk__messagebox.ok", 30s)) << "no error box";
      // The helper's first lines may have been waiting in the pipe as the tool ended.
      const std::string shown = p.send(".__tk__messagebox.msg cget -text");
      const std::string expected = "That did not complete.\n\ncertificate service unreachable";
      const std::string helperLine = "\nhelper " + std::to_string(pidsIn(left).at(0)) + " at work";
      std::string rest = shown.rfind(expected, 0) == 0 ? shown.substr(expected.size()) : "?";
      while (rest.rfind(helperLine, 0) == 0) rest.erase(0, helperLine.size());
      EXPECT_EQ(rest, "") << shown;
      p.send(".__tk__messagebox.ok invoke");
      EXPECT_TRUE(
          p.waitForText(".root.sb.t cget -text", "Failed: certificate service unreachable", 30s)
              .ok);
    }
    EXPECT_THAT(zombieChildren(p.pid()), ::testing::IsEmpty());
    const auto started = pidsIn(left);
    ASSERT_EQ(started.size(), 1u);
    EXPECT_FALSE(hasEnded(started[0])) << "what the tool started was ended";
    EXPECT_TRUE(helperFinishes(writes, started[0])) << "what the tool started died on the way";
  }
}

// The user clicks the first fix button just as the problem list changes under it: the report
// behind the window is already new while the old list is still drawn. Whatever runs must be
// the fix of the problem whose button was on screen at that place.
TEST_F(Fix, AClickRacingARedrawRunsTheFixThatWasDrawn) {
  writeMachine(m, dueHostCertificate());
  ASSERT_NO_FATAL_FAILURE(start(".root.p.f0.b"));
  PanelProcess& p = panel();
  ASSERT_EQ(p.send(".root.p.f0.t cget -text"), kHostDue);
  ASSERT_EQ(p.send("winfo exists .root.p.f1"), "0");

  // Wait for the end of a refresh cycle that found nothing new (it writes the live line),
  // then stop the agent: the next cycle gathers a list with the stopped agent first.
  p.recordEvents();
  ASSERT_TRUE(eventually(
      [&] {
        auto ev = p.events();
        return std::any_of(ev.begin(), ev.end(),
                           [](const std::string& e) { return e.rfind("bar:Live  ·  ", 0) == 0; });
      },
      15s))
      << "no refresh cycle ended; events: " << ::testing::PrintToString(p.events());
  setUnit(m, "varno-agentd", "inactive", "enabled");

  // Hold the window's thread past that next cycle, so its redraw waits while its report is
  // already stored; then, in the same breath, read the first drawn title and click its place.
  std::string clicked = p.send(
      "set end [expr {[clock milliseconds] + 8000}]\n"
      "while {[clock milliseconds] < $end} {}\n"
      "set t [.root.p.f0.t cget -text]\n"
      "varno::action 0\n"
      "set t");

  const std::map<std::string, std::string> fixOf = {
      {kHostDue, "varno rotate"},
      {"The agent service isn't running", "systemctl enable --now varno-agentd"},
  };
  ASSERT_TRUE(fixOf.count(clicked)) << "clicked on " << clicked;
  // The old list still drawn at the click is the case that matters; say which one it was.
  RecordProperty("clicked", clicked);
  ASSERT_TRUE(eventually([&] { return !m.callsOf("pkexec").empty(); }, 20s))
      << "the click ran nothing";
  auto pk = m.callsOf("pkexec");
  ASSERT_EQ(pk.size(), 1u);
  EXPECT_EQ(pk[0].argv, (std::vector<std::string>{"pkexec", "sh", "-c", fixOf.at(clicked)}))
      << "clicked on " << clicked;

  // The redraw that was held back shows the new list.
  auto redrawn = p.waitForText(".root.p.f0.t cget -text", "The agent service isn't running");
  EXPECT_TRUE(redrawn.ok) << redrawn.last;
  EXPECT_EQ(p.send(".root.p.f1.t cget -text"), kHostDue);
}

}  // namespace
}  // namespace varno::testing
