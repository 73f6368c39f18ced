/*
 * Drives one shared Tk panel for the UI tests and wraps its Tcl bridge in helpers. TkPanel::get
 * builds the panel once, lazily. Its gather function returns the report that setGathered stores
 * under gatheredMu, and reset clears the view and the panel's fields between tests. eval turns a
 * Tcl error into a test failure and an empty result, and the geometry helpers query Tk through it.
 * interleave, WmRecorder, screenshot and CaptureStderr each arrange a scene for a test: a held Tk
 * thread, a recording wrapper around wm, an image file, or stderr sent to a temporary file.
 */
#include "tk_support.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "panel_access.h"

extern char** environ;

namespace varno::testing {

namespace {

// Guards gathered, which the test thread sets and whatever thread calls gather reads.
std::mutex gatheredMu;
status::StatusReport gathered;

panel::Panel* make() {
  auto* p = new panel::Panel();
  // gather returns a copy taken under the lock, so a later setGathered does not change a report
  // already handed out.
  p->gather = [] {
    std::lock_guard lock(gatheredMu);
    return gathered;
  };
  p->ir = panel::TclBridge::create();
  // Leaves the name "varno-panel" to a real panel that a test may start next to this one.
  (void)p->ir->evalScript("tk appname varno-ui-tests");
  p->registerCommands();
  p->tcl(panel::startupScript);
  p->tcl(panel::layoutScript);
  p->uploadIcons();
  return p;
}

}  // namespace

panel::Panel& TkPanel::get() {
  // Never destroyed: its Tk thread runs for the rest of the process.
  static panel::Panel* p = make();
  return *p;
}

void TkPanel::setGathered(const status::StatusReport& r) {
  std::lock_guard lock(gatheredMu);
  gathered = r;
}

void TkPanel::reset() {
  panel::Panel& p = get();
  setGathered(status::StatusReport{});
  (void)p.ir->evalScript("catch {destroy .root}\nvarnoNewView");
  panel::PanelTestAccess::reset(p);
}

base::Result<std::string> tryEval(const std::string& script) {
  return TkPanel::get().ir->evalResult(script);
}

std::string eval(const std::string& script) {
  auto r = tryEval(script);
  if (!r) {
    ADD_FAILURE() << "Tcl error: " << r.error().message << "\nin: " << script;
    // Returning an empty string lets the test go on and report later failures too.
    return "";
  }
  return *r;
}

void showStatusBarOnly(const std::string& left, const std::string& right) {
  std::string script = kViewPreamble;
  panel::statusBar(script, left, right);
  eval(script);
}

// Makes `queued` hand work to the Tk thread while the Tk thread is held. A helper thread submits a
// task that signals holding and then blocks until released. Once holding is seen, `queued` runs on
// a third thread, and the count of waiting tasks must rise above its earlier value. Then the task
// is released, runs onTk, and both threads are joined.
void interleave(const std::function<void()>& queued, const std::function<void()>& onTk) {
  panel::Panel& p = TkPanel::get();
  std::mutex mu;
  std::condition_variable cv;
  bool holding = false;
  bool released = false;
  std::thread tk([&] {
    p.ir->runOnTk([&] {
      {
        std::unique_lock lock(mu);
        holding = true;
        cv.notify_all();
        cv.wait(lock, [&] { return released; });
      }
      onTk();
    });
  });
  {
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return holding; });
  }
  // Read while the Tk thread is blocked, so no drained task can lower the count before `queued`
  // adds its own.
  const size_t before = p.ir->waiting();
  std::thread other(queued);
  // If nothing is queued in time, the test fails but the Tk thread is still released below, so the
  // run does not hang.
  EXPECT_TRUE(waitFor([&] { return p.ir->waiting() > before; }))
      << "nothing was queued for the Tk thread";
  {
    std::lock_guard lock(mu);
    released = true;
  }
  cv.notify_all();
  tk.join();
  other.join();
}

bool waitFor(const std::function<bool()>& cond, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    // cond is checked before the deadline, so a condition already true returns true even with a
    // zero limit.
    if (cond()) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

WmRecorder::WmRecorder() {
  // Renames the real wm to ::__wm and installs a proc that logs each argument list. The proc
  // forwards the call in the caller's frame through uplevel 1. The destructor deletes the proc and
  // gives the real command its name back.
  eval(
      "set ::__wm_calls {}\n"
      "rename ::wm ::__wm\n"
      "proc ::wm args {\n"
      "  lappend ::__wm_calls $args\n"
      "  uplevel 1 [list ::__wm {*}$args]\n"
      "}");
}

WmRecorder::~WmRecorder() { eval("rename ::wm {}\nrename ::__wm ::wm"); }

std::vector<std::string> WmRecorder::calls(const std::string& subcommand) const {
  std::vector<std::string> out;
  const int n = std::stoi(eval("llength $::__wm_calls"));
  for (int i = 0; i < n; ++i) {
    const std::string call = "[lindex $::__wm_calls " + std::to_string(i) + "]";
    // Keeps only calls on the root window: calls("geometry") matches the arguments "geometry .
    // 400x300" but not "geometry .top 400x300".
    if (eval("lrange " + call + " 0 1") != subcommand + " .") continue;
    // join flattens the recorded argument list into one space-separated string.
    out.push_back(eval("join " + call));
  }
  return out;
}

void WmRecorder::clear() { eval("set ::__wm_calls {}"); }

bool exists(const std::string& path) { return eval("winfo exists " + path) == "1"; }

std::string text(const std::string& path) { return eval(path + " cget -text"); }

std::map<std::string, std::string> gridInfo(const std::string& path) {
  std::map<std::string, std::string> out;
  // One key and value a line, so values with blanks (e.g. "0 8") stay whole.
  std::string lines = eval("set __r {}\nforeach {k v} [grid info " + path +
                           "] {append __r [string range $k 1 end] \\t $v \\n}\nset __r");
  // Keys come without their leading dash because of "string range $k 1 end", for example column or
  // padx. A line without a tab is skipped.
  std::istringstream in(lines);
  std::string line;
  while (std::getline(in, line)) {
    auto tab = line.find('\t');
    if (tab == std::string::npos) continue;
    out[line.substr(0, tab)] = line.substr(tab + 1);
  }
  return out;
}

// The pixels the label's text could use in its grid cell: cell width, minus both horizontal
// paddings, minus the requested width, plus the width of the current text. For example, cell 200,
// padx 4 8, reqwidth 90 and text 70 give 200-4-8-90+70 = 168. A single padx value is subtracted
// twice.
int textRoom(const std::string& label) {
  return std::stoi(eval("set i [grid info " + label +
                        "]\n"
                        "set cell [grid bbox [dict get $i -in] [dict get $i -column] "
                        "[dict get $i -row]]\n"
                        "set f [ttk::style lookup [" +
                        label +
                        " cget -style] -font]\n"
                        "set p [dict get $i -padx]\n"
                        "expr {[lindex $cell 2] - [lindex $p 0] - [lindex $p end] - "
                        "[winfo reqwidth " +
                        label + "] + [font measure $f [" + label + " cget -text]]}"));
}

::testing::AssertionResult shownWhole(const std::string& path) {
  // Every window clips its children: the widget must lie inside each of its ancestors.
  const std::string g = eval(
      "set w " + path +
      "\n"
      "set out [list [winfo ismapped $w] [winfo reqwidth $w] [winfo width $w] "
      "[winfo reqheight $w] [winfo height $w]]\n"
      "set x [winfo rootx $w]; set y [winfo rooty $w]\n"
      "set r [expr {$x + [winfo width $w]}]; set b [expr {$y + [winfo height $w]}]\n"
      "set outside none\n"
      "for {set a [winfo parent $w]} {$a ne {}} {set a [winfo parent $a]} {\n"
      "  if {$x < [winfo rootx $a] || $y < [winfo rooty $a] ||\n"
      "      $r > [winfo rootx $a] + [winfo width $a] || $b > [winfo rooty $a] + [winfo height "
      "$a]} {\n"
      "    set outside $a; break\n"
      "  }\n"
      "}\n"
      "lappend out $outside");
  // The script returns the mapped flag, the requested and actual width, the requested and actual
  // height, and then the first ancestor that does not contain the widget, or none.
  std::istringstream in(g);
  int mapped = 0, reqW = 0, w = 0, reqH = 0, h = 0;
  std::string outside;
  in >> mapped >> reqW >> w >> reqH >> h >> outside;
  // The checks run in order: unmapped, then smaller than requested, then clipped; only the first
  // failure is reported.
  if (!mapped) return ::testing::AssertionFailure() << path << " is not mapped";
  if (reqW > w || reqH > h) {
    return ::testing::AssertionFailure()
           << path << " asks for " << reqW << "x" << reqH << " but has " << w << "x" << h;
  }
  if (outside != "none") {
    return ::testing::AssertionFailure() << path << " reaches beyond " << outside;
  }
  return ::testing::AssertionSuccess();
}

std::string screenshot(const std::string& name) {
  std::filesystem::create_directories(VARNO_ARTEFACTS_DIR);
  std::string file = std::string(VARNO_ARTEFACTS_DIR) + "/" + name + ".png";
  // update first, so pending drawing reaches the window before import captures it.
  eval("update");
  std::string id = eval("winfo id .");
  std::vector<std::string> args = {"import", "-window", id, file};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid;
  // posix_spawnp searches PATH for import and passes it this process's environment.
  if (posix_spawnp(&pid, "import", nullptr, nullptr, argv.data(), environ) != 0) {
    ADD_FAILURE() << "cannot start import for the screenshot " << name;
    // The path is returned even on failure, so the caller's code keeps working.
    return file;
  }
  int status = 0;
  // Retries only when a signal interrupts waitpid.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    ADD_FAILURE() << "import failed for the screenshot " << name;
  }
  return file;
}

CaptureStderr::CaptureStderr() {
  // mkstemp fills the template in place. The file is unlinked only in the destructor, so text can
  // reread it at any time.
  char tmpl[] = "/tmp/varno-stderr-XXXXXX";
  int fd = mkstemp(tmpl);
  path_ = tmpl;
  std::fflush(stderr);
  saved_ = dup(2);
  // After dup2 the file stays open through descriptor 2, so closing fd loses nothing.
  dup2(fd, 2);
  close(fd);
}

CaptureStderr::~CaptureStderr() {
  std::fflush(stderr);
  dup2(saved_, 2);
  close(saved_);
  unlink(path_.c_str());
}

std::string CaptureStderr::text() const {
  // Flushes first, so anything stdio still holds for stderr is in the file before it is read.
  std::fflush(stderr);
  std::ifstream in(path_, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace varno::testing
