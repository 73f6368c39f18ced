// Common set-up of the end-to-end tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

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
};

}  // namespace varno::testing
