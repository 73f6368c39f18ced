// The real panel's error box while refreshes rebuild the view under it: the box keeps the
// keyboard, the keys that answer it act on it alone, and the panel runs on.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e_test_base.h"
#include "panel/tcl_bridge.h"

namespace varno::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

class ErrorBox : public E2ETest {
 protected:
  void SetUp() override {
    E2ETest::SetUp();
    // The privilege prompt refuses every time.
    m.fakeEnv["VARNO_FAKE_PKEXEC_OUTPUT"] =
        "Error executing command as another user: Not authorized\n";
    m.fakeEnv["VARNO_FAKE_PKEXEC_EXIT"] = "127";
    // The prompt holds while this file is missing (ThreeFailures); it is there at first.
    m.fakeEnv["VARNO_FAKE_PKEXEC_HOLD"] = m.writeWork("release", "");
  }

  // A key pressed by the user: it goes where the panel's keyboard focus is.
  void key(const std::string& keysym) {
    panel().send("event generate [focus] <KeyPress-" + keysym + ">");
  }

  // Sends without waiting for the panel's answer, as a user's keys come: the panel takes each
  // when it gets to it.
  void sendAsync(const std::string& script) {
    (void)clientEval("send -async -- " + varno::panel::q(panel().interp()) + " " +
                     varno::panel::q(script));
  }

  size_t builds() {
    auto ev = panel().events();
    return static_cast<size_t>(std::count_if(
        ev.begin(), ev.end(), [](const std::string& e) { return e.rfind("build:", 0) == 0; }));
  }

  // Makes the change, then waits until a refresh has rebuilt the view. A gathering can take a
  // while on a busy machine.
  void refreshAfter(const std::function<void()>& change) {
    const size_t before = builds();
    change();
    ASSERT_TRUE(eventually([&] { return builds() > before; }, 40s)) << "no rebuild came";
  }

  // The key closes the open box, runs nothing and leaves the panel running; then the failed
  // action's outcome is shown (in the status bar, as the bar's width lets it).
  void answerBox(const std::string& keysym, const std::string& outcome) {
    PanelProcess& p = panel();
    const size_t prompts = m.callsOf("pkexec").size();
    const size_t shown = p.events().size();
    EXPECT_EQ(p.send("focus"), ".__tk__messagebox.ok");
    key(keysym);
    EXPECT_TRUE(p.waitForText("winfo exists .__tk__messagebox", "0", 5s).ok)
        << keysym << " left the box open";
    ASSERT_FALSE(p.waitExit(0ms)) << keysym << " ended the panel";
    EXPECT_TRUE(eventually([&] {
      auto ev = p.events();
      return std::find(ev.begin() + static_cast<long>(shown), ev.end(), "bar:" + outcome) !=
             ev.end();
    }));
    // A fix or a join that the key ran would have asked for the password by now.
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(m.callsOf("pkexec").size(), prompts) << keysym << " ran something";
    EXPECT_FALSE(p.waitExit(0ms)) << keysym << " ended the panel";
  }
};

// Three failures that come together: the fix under `button` pressed three times while the
// privilege prompt holds (ErrorBox's file missing), then every prompt refused at once.
// Whatever the test finds, the held prompts end with it.
class ThreeFailures {
 public:
  ThreeFailures(const FixtureMachine& m, PanelProcess& p, const std::string& button)
      : release_(m.workDir() + "/release") {
    fs::remove(release_);
    const size_t prompts = m.callsOf("pkexec").size();
    for (int i = 0; i < 3; ++i) p.send(button + " invoke");
    held_ = eventually([&] { return m.callsOf("pkexec").size() == prompts + 3; });
    release();
    // Every prompt has ended and the panel has reaped it: the three failures wait their turns.
    ended_ = eventually([&] {
      const auto all = processes();
      return std::none_of(all.begin(), all.end(), [&](const ProcStat& s) {
        return s.ppid == p.pid() && s.name == "pkexec";
      });
    });
  }
  ~ThreeFailures() { release(); }
  ThreeFailures(const ThreeFailures&) = delete;
  ThreeFailures& operator=(const ThreeFailures&) = delete;

  // All three prompts were open together, and all have ended.
  bool held() const { return held_ && ended_; }

 private:
  void release() { std::ofstream(release_).close(); }
  std::string release_;
  bool held_ = false;
  bool ended_ = false;
};

TEST_F(ErrorBox, TheBoxKeepsTheKeyboardWhileTheStatusViewIsRebuiltUnderIt) {
  MachineShape shape;
  shape.agentActive = false;
  shape.writableTls = true;
  writeMachine(m, shape);
  ASSERT_NO_FATAL_FAILURE(start(".root.p.f0.b"));
  PanelProcess& p = panel();
  ASSERT_EQ(p.send(".root.p.f0.b cget -text"), "Start agent");
  ASSERT_EQ(p.send("winfo exists .root.p.f1"), "0");
  p.recordEvents();
  p.send("focus -force .root.p.f0.b");

  // The client certificate falls due, and "Rotate now" comes below "Start agent", or is
  // renewed, and it goes. A refresh rebuilds the view for each.
  auto clientCert = [&](bool due) {
    const auto left = std::chrono::hours(due ? 24 * 5 + 12 : 24 * 200);
    // Whole at once: the panel never reads half a certificate.
    fs::rename(m.writeWork("tls/client.crt.new", makeCertificate(left, "client.crt")),
               m.workDir() + "/tls/client.crt");
    ASSERT_TRUE(p.waitForText("winfo exists .root.p.f1", due ? "1" : "0", 40s).ok)
        << "no rebuild came";
  };
  const struct {
    std::string key;
    std::vector<bool> due;
  } rounds[] = {
      {"space", {true, false}},
      {"Return", {true}},
      {"Escape", {false}},
  };
  for (const auto& r : rounds) {
    SCOPED_TRACE(r.key);
    const size_t prompts = m.callsOf("pkexec").size();
    ASSERT_EQ(p.send("focus"), ".root.p.f0.b");
    key("space");
    ASSERT_TRUE(p.waitForWidget(".__tk__messagebox.ok")) << "no error box";
    ASSERT_EQ(m.callsOf("pkexec").size(), prompts + 1);
    for (bool due : r.due) {
      ASSERT_NO_FATAL_FAILURE(clientCert(due));
      EXPECT_EQ(p.send("focus"), ".__tk__messagebox.ok");
    }
    if (r.key == "space") p.screenshot("error-box", ".__tk__messagebox");
    ASSERT_NO_FATAL_FAILURE(
        answerBox(r.key, "Failed: Error executing command as another user: Not authorized"));
    // The keyboard is back on the fix the user chose.
    EXPECT_EQ(p.send("focus"), ".root.p.f0.b");
  }
}

TEST_F(ErrorBox, TheBoxKeepsTheKeyboardWhileTheJoinViewIsRebuiltUnderIt) {
  MachineShape shape;
  shape.clientCert = std::nullopt;
  writeMachine(m, shape);
  ASSERT_NO_FATAL_FAILURE(start(".root.join.btn"));
  PanelProcess& p = panel();
  p.recordEvents();
  p.send("set ::join_token TOKEN-1\nfocus -force .root.s2.e");

  bool agentActive = true;
  for (const std::string keysym : {"space", "Return", "Escape"}) {
    SCOPED_TRACE(keysym);
    const size_t prompts = m.callsOf("pkexec").size();
    ASSERT_EQ(p.send("focus"), ".root.s2.e");
    key("Return");
    ASSERT_TRUE(p.waitForWidget(".__tk__messagebox.ok")) << "no error box";
    ASSERT_EQ(p.send("wm title .__tk__messagebox"), "Join failed");
    ASSERT_EQ(m.callsOf("pkexec").size(), prompts + 1);
    // The agent starts or stops and the machine ID the view shows changes: the join view is
    // rebuilt under the box (a change it does not show would leave its widgets as they are).
    agentActive = !agentActive;
    ASSERT_NO_FATAL_FAILURE(refreshAfter([&] {
      setUnit(m, "varno-agentd", agentActive ? "active" : "inactive", "enabled");
      m.writeEtc("machine-id",
                 std::string(agentActive ? "a" : "b") + shape.machineID.substr(1) + "\n");
    }));
    EXPECT_EQ(p.send("focus"), ".__tk__messagebox.ok");
    ASSERT_NO_FATAL_FAILURE(answerBox(keysym, "Join failed"));
    EXPECT_EQ(p.send("set ::join_token"), "TOKEN-1");
    EXPECT_EQ(p.send(".root.join.btn instate disabled"), "0");
    EXPECT_EQ(p.send("focus"), ".root.s2.e");
  }
}

// The boxes of failures that came together are closed with the keyboard, the same key pressed
// three times 60 ms apart, as a double tap or a key's repeat does: the keys that come before
// the next box is in sight act on nothing, neither on the fix under the boxes nor on the
// window's own bindings, and the fix gets the keyboard back only after the last box.
TEST_F(ErrorBox, KeysPressedBetweenBoxesRunNothingAndEndNothing) {
  MachineShape shape;
  shape.agentActive = false;
  writeMachine(m, shape);
  ASSERT_NO_FATAL_FAILURE(start(".root.p.f0.b"));
  PanelProcess& p = panel();
  ASSERT_EQ(p.send(".root.p.f0.b cget -text"), "Start agent");
  p.recordEvents();
  // Each box that comes into sight.
  p.send("set ::shown 0\nbind Dialog <Map> {incr ::shown}");
  p.send("focus -force .root.p.f0.b");

  const std::string refused = "bar:Failed: Error executing command as another user: Not authorized";
  // Tab does not close a box: Return closes it, then Tab comes twice.
  const struct {
    std::string closer, key;
  } rounds[] = {{"space", "space"}, {"Return", "Return"}, {"Escape", "Escape"}, {"Return", "Tab"}};
  for (const auto& r : rounds) {
    SCOPED_TRACE(r.key);
    ASSERT_EQ(p.send("focus"), ".root.p.f0.b");
    p.send("set ::shown 0");
    const size_t prompts = m.callsOf("pkexec").size();
    const size_t events = p.events().size();
    auto outcomes = [&] {
      auto ev = p.events();
      return std::count(ev.begin() + static_cast<long>(events), ev.end(), refused);
    };
    ThreeFailures failures(m, p, ".root.p.f0.b");
    ASSERT_TRUE(failures.held());

    // Keys from outside, as the user's come: each acts on what has the keyboard when the panel
    // takes it.
    auto press = [&](const std::string& keysym) {
      sendAsync("set f [focus]\nif {$f ne {}} {event generate $f <KeyPress-" + keysym + ">}");
    };
    while (outcomes() < 3) {
      // The next box has the keyboard, or the last one has gone.
      ASSERT_TRUE(eventually(
          [&] { return p.send("focus") == ".__tk__messagebox.ok" || outcomes() == 3; }, 40s))
          << "no box came; focus: " << p.send("focus");
      if (outcomes() == 3) break;
      press(r.closer);
      // A key that could come after the last box has closed would act on the view, whose keys
      // they are again: where the keys before it could close every box that waits, the box is
      // closed alone.
      const long closingBeforeLast = r.key == r.closer ? 2 : 1;
      if (3 - outcomes() > closingBeforeLast) {
        for (int i = 0; i < 2; ++i) {
          std::this_thread::sleep_for(60ms);
          press(r.key);
        }
      }
      ASSERT_FALSE(p.waitExit(0ms)) << "the panel ended";
      // The panel has taken every key.
      ASSERT_TRUE(p.trySend("update").has_value()) << "the panel ended";
    }
    // A fix that a key ran would have asked for the password by now.
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(m.callsOf("pkexec").size(), prompts + 3) << "a key ran the fix again";
    ASSERT_FALSE(p.waitExit(0ms)) << "the panel ended";
    EXPECT_EQ(outcomes(), 3);
    EXPECT_EQ(p.send("set ::shown"), "3");
    EXPECT_EQ(p.send("winfo exists .__tk__messagebox"), "0");
    EXPECT_TRUE(p.waitForText("focus", ".root.p.f0.b").ok) << p.send("focus");
  }
}

// The window closed while boxes wait their turn, over a box or between two of them: the panel
// ends at once with status 0, and the boxes that could no longer be shown leave no error.
TEST_F(ErrorBox, ClosingTheWindowWhileBoxesWaitEndsThePanelQuietly) {
  MachineShape shape;
  shape.agentActive = false;
  writeMachine(m, shape);
  const struct {
    std::string name, close;
  } cases[] = {
      {"over the first box", "destroy ."},
      // Right after the box has gone, before the next one comes.
      {"between two boxes", ".__tk__messagebox.ok invoke\nafter 0 {destroy .}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(start(".root.p.f0.b"));
    PanelProcess& p = panel();
    ThreeFailures failures(m, p, ".root.p.f0.b");
    ASSERT_TRUE(failures.held());
    ASSERT_TRUE(p.waitForWidget(".__tk__messagebox.ok", 40s)) << "no box came";
    sendAsync(c.close);
    EXPECT_EQ(p.waitExit(20s), 0);
    std::istringstream err(p.stderrText());
    for (std::string line; std::getline(err, line);) {
      EXPECT_FALSE(line.starts_with("tcl:")) << line;
    }
  }
}

}  // namespace
}  // namespace varno::testing
