// A live Tk for UI tests: one process-wide panel whose bridge, start-up script, icons and
// commands are in place, and helpers that ask Tk what the window shows.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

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

// The three lines with which build begins every view script.
inline constexpr char kViewPreamble[] =
    "catch {destroy .root}\n"
    "ttk::frame .root -padding {14 12 14 0}\n"
    "pack .root -fill both -expand 1\n";

// Replaces the view on screen by a bare .root holding only the status bar, with `left` as its
// text (and a right-hand text when given).
void showStatusBarOnly(const std::string& left, const std::string& right = "");

// Polls `cond` until it holds or `limit` has passed; true when it held.
bool waitFor(const std::function<bool()>& cond,
             std::chrono::milliseconds limit = std::chrono::seconds(20));

// Forces one interleaving of two pieces of work: holds the Tk thread, runs `queued` on a thread
// of its own until it has queued work for the Tk thread (a build's step), then runs `onTk` on
// the Tk thread ahead of that work, and returns once both have ended.
void interleave(const std::function<void()>& queued, const std::function<void()>& onTk);

// Evaluates on the Tk thread and returns the result; a Tcl error fails the test.
std::string eval(const std::string& script);
// The same without failing: the error carries Tcl's message.
base::Result<std::string> tryEval(const std::string& script);

bool exists(const std::string& path);
// The widget's -text.
std::string text(const std::string& path);
// "grid info" of a widget as option (without the dash) to value, e.g. {"row","0"}.
std::map<std::string, std::string> gridInfo(const std::string& path);
// The width that a label's grid cell leaves for its text (the label's text must be one line).
int textRoom(const std::string& label);
// Whether a widget is shown whole: mapped, given at least the size it asks for, and lying
// inside each of its ancestors up to the main window. The failure message names what is wrong.
::testing::AssertionResult shownWhole(const std::string& path);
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

// Replaces Tk's "wm" by a procedure that records each call's words and then does what wm
// does; puts the real one back when it goes.
class WmRecorder {
 public:
  WmRecorder();
  ~WmRecorder();
  WmRecorder(const WmRecorder&) = delete;
  WmRecorder& operator=(const WmRecorder&) = delete;
  // The words after "wm" of each recorded call of `subcommand` on ".", in order, as one text
  // each: {"geometry . 760x560", ...}.
  std::vector<std::string> calls(const std::string& subcommand) const;
  void clear();
};

// Base of UI tests: the panel reset before each test.
class TkTest : public ::testing::Test {
 protected:
  void SetUp() override { TkPanel::reset(); }
  panel::Panel& p() { return TkPanel::get(); }
};

}  // namespace varno::testing
