// Common set-up of the end-to-end tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "e2e_harness.h"

namespace varno::testing {

class E2ETest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The tests run under xvfb-run -a; without a display nothing here can work, and that is a
    // broken test run rather than a reason to pass.
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run the end-to-end tests under xvfb-run -a";
    if (auto why = namespaceUnavailable()) GTEST_SKIP() << *why;
  }

  // Every panel a test started must have run all its scripts without a failure.
  void TearDown() override {
    if (panel_) {
      EXPECT_EQ(scriptFailures(panel_->stderrText()), "");
    }
  }

  // Starts the real panel over `m` (with `env` as PanelProcess takes it) and waits until its
  // window shows `widget`. The test cannot go on without that window: call it inside
  // ASSERT_NO_FATAL_FAILURE.
  void start(const std::string& widget,
             const std::map<std::string, std::optional<std::string>>& env = {}) {
    panel_.emplace(m, env);
    ASSERT_TRUE(panel_->connect()) << "no panel window; stderr:\n" << panel_->stderrText();
    ASSERT_TRUE(panel_->waitForWidget(widget)) << widget << " never appeared; stderr:\n"
                                               << panel_->stderrText();
  }

  // Presses `button` in the panel's window and waits until the view it opens shows `widget`.
  void press(const std::string& button, const std::string& widget) {
    panel().send(button + " invoke");
    ASSERT_TRUE(panel().waitForWidget(widget))
        << widget << " never appeared after " << button << " was pressed";
  }

  PanelProcess& panel() { return *panel_; }

  // Lets the helper that a fake left writing to its output (see fake_leave: `writes` is its
  // LEAVE_WRITES file, `helper` its id) finish its work, and waits until it has ended; whether
  // it got to the end of its work rather than dying on the way, at a write to a closed pipe.
  static bool helperFinishes(const std::string& writes, pid_t helper) {
    std::ofstream(writes, std::ios::app).flush();
    (void)eventually([&] { return hasEnded(helper); }, std::chrono::seconds(60));
    return readFile(writes) == "done " + std::to_string(helper) + "\n";
  }

  // Each widget shows its text: {path, -text} pairs checked in order.
  void expectTexts(const std::vector<std::pair<std::string, std::string>>& texts) {
    for (const auto& [path, text] : texts) {
      EXPECT_EQ(panel().send(path + " cget -text"), text) << path;
    }
  }

  // The machine the panel runs on; each test lays it out (writeMachine) before start.
  FixtureMachine m;

 private:
  // Lines of the panel's standard error that tell of a script that failed in the window.
  static std::string scriptFailures(const std::string& err) {
    std::string out;
    size_t pos = 0;
    while (pos < err.size()) {
      size_t end = err.find('\n', pos);
      if (end == std::string::npos) end = err.size();
      std::string line = err.substr(pos, end - pos);
      if (line.rfind("tcl:", 0) == 0 || line.rfind("varno-panel: ", 0) == 0 ||
          line.rfind("register:", 0) == 0) {
        out += line + "\n";
      }
      pos = end + 1;
    }
    return out;
  }

  std::optional<PanelProcess> panel_;
};

}  // namespace varno::testing
