// A live Tk for UI tests: one process-wide panel whose bridge, start-up script, icons and
// commands are in place, and helpers that ask Tk what the window shows.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "base/error.h"
#include "panel/panel.h"
#include "status/report.h"

namespace varno::testing {

class TkPanel {
 public:
  // The panel, created on first use: bridge, registerCommands, start-up script, uploadIcons.
  // Its gathering returns the report given to setGathered (an empty report at first).
  static panel::Panel& get();
  static void setGathered(const status::StatusReport& r);
  // Destroys .root and puts every field of the panel back at its zero value; the window
  // keeps its images, fonts, styles and commands.
  static void reset();
};

// Evaluates on the Tk thread and returns the result; a Tcl error fails the test.
std::string eval(const std::string& script);
// The same without failing: the error carries Tcl's message.
base::Result<std::string> tryEval(const std::string& script);

bool exists(const std::string& path);
// The widget's -text.
std::string text(const std::string& path);
// "grid info" of a widget as option (without the dash) to value, e.g. {"row","0"}.
std::map<std::string, std::string> gridInfo(const std::string& path);
// Writes VARNO_ARTEFACTS_DIR/<name>.png of the main window; returns the file's path.
std::string screenshot(const std::string& name);

// Collects what is written to file descriptor 2 while it lives.
class CaptureStderr {
 public:
  CaptureStderr();
  ~CaptureStderr();
  CaptureStderr(const CaptureStderr&) = delete;
  CaptureStderr& operator=(const CaptureStderr&) = delete;
  // Everything written so far (also usable before the object goes).
  std::string text() const;

 private:
  int saved_ = -1;
  std::string path_;
};

// Base of UI tests: the panel reset before each test.
class TkTest : public ::testing::Test {
 protected:
  void SetUp() override { TkPanel::reset(); }
  panel::Panel& p() { return TkPanel::get(); }
};

}  // namespace varno::testing
