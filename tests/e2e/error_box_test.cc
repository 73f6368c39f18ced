// The real panel's error box while refreshes rebuild the view under it: the box keeps the
// keyboard, the keys that answer it act on it alone, and the panel runs on.
#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "e2e_test_base.h"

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
  }

  // A key pressed by the user: it goes where the panel's keyboard focus is.
  void key(const std::string& keysym) {
    panel().send("event generate [focus] <KeyPress-" + keysym + ">");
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

}  // namespace
}  // namespace varno::testing
