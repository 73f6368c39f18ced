// The desktop panel's one state record and its operations.
//
// Where each part lives:
//   panel.cc          accessors, selectView, startupScript, main start-up sequence (run)
//   tcl_bridge.cc     TclBridge, q
//   view.cc           tcl, setStatusBar, statusBar, build
//   layout.tcl        layoutScript (embedded at build time): fitting texts, sizing the window,
//                     the scrolling form, keeping the user's place through a rebuild, the
//                     error box that keeps the keyboard (varnoErrorBox)
//   refresh.cc        pollLoop, pollCycle, storeReport, gatherNow, stableJSON, liveLine,
//                     refreshNow
//   commands.cc       registerCommands and the varno:: handlers, applyPlan, consentScript
//   actions.cc        runPrivileged, runProblem, join, firstLine, withoutSudo, startWorker
//   copy_text.cc      copyText (+ copyUntilDone), copyStatusText
//   icons_upload.cc   uploadIcons
//   views/*.cc        buildStatus (+ gridSections, rewrap, markFor), buildJoin, buildConsent,
//                     buildSettings, buildDiagnostics (+ fillDiagnostics); view_script.cc holds
//                     the pieces several views share, lower_case.cc the host-name lower case
//   status_model.cc   header, sections, section, row and their helpers
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "panel/tcl_bridge.h"
#include "status/report.h"

namespace varno::base {
class Stop;
}  // namespace varno::base

namespace varno::panel {

inline constexpr const char* kKnownViews[] = {"status", "join", "settings", "consent",
                                              "diagnostics"};

// Environment look-up: variable name to value, "" when unset.
using Getenv = std::function<std::string(const std::string&)>;

// The first view from VARNO_PANEL_VIEW, VARNO_PANEL_SETTINGS, VARNO_PANEL_JOIN and enrolment.
std::string selectView(const Getenv& getenv, const status::StatusReport& report);

// The fixed start-up script: theme, title, fonts, styles, bgerror and bindings.
extern const std::string_view startupScript;

// Tcl procedures that fit texts of any length to the window (varnoCut, varnoLine, varnoWrap),
// size it within the screen (varnoSize, varnoGrow) and scroll a form (varnoScrollForm), with
// bindings of their own; evaluated right after startupScript.
extern const std::string_view layoutScript;

// Stable JSON: the report's JSON with GeneratedAt set to the zero time.
std::string stableJSON(status::StatusReport report);

// Appends the status bar (left text, and a right text when not empty) to a view script.
void statusBar(std::string& script, std::string_view left, std::string_view right);

// The text before the first line feed (all of it when there is none).
std::string firstLine(std::string_view text);

// Copies `value` through the clipboard component (nothing is copied when no clipboard tool is
// installed, or when every tool failed and standard output is no terminal or does not take the
// escape in time) and returns the status-bar text of the outcome: `okText` with the method in
// parentheses, or the no-tool message with the value. copyText shows it.
std::string copyStatusText(const std::string& value, const std::string& okText);

class Panel {
 public:
  // Set once before any command is registered; read without the lock afterwards.
  std::unique_ptr<TclBridge> ir;

  // ---- locked accessors (each takes mu_ for its own duration only)
  void setView(const std::string& v);
  std::string currentView();
  bool isWide();
  bool setWide(bool w);  // true when the flag changed
  bool tryStartJoin();   // true when this call started the join
  void endJoin();
  bool claimSized(const std::string& v);  // true when the window must be sized for v
  status::StatusReport reportCopy();

  // Stores a report with its stable JSON and the read time: start-up and refreshNow store
  // through it, and tests put the window's state in place with it.
  void storeReport(status::StatusReport r, std::string json);

  // ---- evaluation and assembly (any thread; never with mu_ held)
  void tcl(std::string_view script);  // failures go to stderr as "tcl: <message>"
  // `keep`, when the message ends with it, is shown whole where the bar is too narrow for the
  // message: the words before it are cut instead.
  void setStatusBar(std::string_view message, std::string_view keep = {});
  // Replaces the window's content with the current view drawn from the stored report, in one
  // evaluation, sizes the window when the view changed, and for the diagnostics view starts
  // the collection in place of any that runs. A status or join view on screen that would be
  // drawn with the same widgets keeps them and gets only its status bar text again. Does none
  // of it when a build that took its copy of the view and report later has drawn first: of
  // overlapping builds the newest state stays on screen.
  void build();

  // ---- refresh
  [[noreturn]] void pollLoop();
  std::string liveLine();
  // Gathers, stores and rebuilds at once. Gathering runs programs: never on the Tk thread.
  void refreshNow();

  // What one refresh cycle did to the window.
  enum class Cycle { Rebuilt, LiveLine, Untouched };
  // One cycle of pollLoop: gather, store, then rebuild, rewrite the live line or leave it.
  Cycle pollCycle();

  // The gathering used by start-up, the refresh loop and refreshNow; empty means
  // status::Gather on the real machine. Tests put a canned report here.
  std::function<status::StatusReport()> gather;

  // The icon decoding used by uploadIcons; empty means icons::decode of the embedded set.
  // Tests make single files missing here.
  std::function<base::Result<icons::Image>(const std::string&)> decodeIcon;

  // ---- commands and actions
  void registerCommands();
  // Shows `busy` and returns; a worker runs `script` as root through pkexec, then shows `done`
  // and refreshes, or reports the failure in a message box and the status bar.
  void runPrivileged(const std::string& busy, const std::string& done, const std::string& script);
  void runProblem(status::Problem p);
  void join(const std::string& token, const std::string& role);
  // On the Tk thread: copies on a worker and shows the outcome in the status bar when the copy
  // ends. While a copy runs, a further call only sets the value copied next (the newest wins).
  void copyText(const std::string& value, const std::string& okText);
  void uploadIcons();

  // ---- views: append to `script`, evaluate nothing
  std::vector<std::string> buildStatus(std::string& script, const status::StatusReport& r);
  void buildJoin(std::string& script, const status::StatusReport& r);
  void buildConsent(std::string& script, const status::StatusReport& r);
  void buildSettings(std::string& script, const status::StatusReport& r);
  void buildDiagnostics(std::string& script, const status::StatusReport& r);
  void gridSections();
  void rewrap();
  // On the Tk thread: ends the diagnostics collection that runs, if any, and starts another on
  // a worker. Only the collection started last writes the text and the status bar.
  void startDiagnostics();
  // Runs the self-check and the journal read and fills the diagnostics text: the job of the
  // worker of collection `number`, which `stop` ends early.
  void fillDiagnostics(uint64_t number, const base::Stop& stop);

  // The problems of the status view now on screen: varno::action resolves its index here,
  // so a click can only ever run a fix the user saw.
  std::vector<status::Problem> drawnProblems();

 private:
  friend class PanelTestAccess;

  std::mutex mu_;
  std::string view_;
  status::StatusReport report_;
  std::string lastJSON_;
  bool wide_ = false;
  std::string sizedView_;
  std::chrono::steady_clock::time_point lastRead_{};
  std::vector<std::string> detailLabels_;
  bool joinBusy_ = false;
  // The problems of the status view on screen. build records them on the Tk thread in the
  // same step that evaluates its script, so they follow the script evaluated last when
  // builds overlap.
  std::vector<status::Problem> drawnProblems_;
  // build numbers the copies it takes of view_ and report_; the Tk thread draws a build only
  // when no later copy has been drawn yet.
  uint64_t snapshots_ = 0;
  uint64_t drawnSnapshot_ = 0;
  // The view of the build drawn last: the refresh loop's live line belongs on "status" only.
  std::string drawnView_;
  // The script of the view on screen less its status bar text, on the Tk thread only: a
  // rebuild that would make the same widgets leaves them.
  std::string drawnWidgets_;
  // The diagnostics collection started last: its number (counted on the Tk thread) and its stop.
  uint64_t collections_ = 0;
  std::shared_ptr<base::Stop> collectionStop_;
  // Held by a collection while its programs run, so that one that replaces it starts its own
  // only once the programs of the other have ended.
  std::mutex collecting_;
  // The clipboard copy under way and the one asked for since; copying_ is set while a worker
  // copies.
  struct CopyJob {
    std::string value;
    std::string okText;
    bool operator==(const CopyJob&) const = default;
  };
  bool copying_ = false;
  CopyJob copyRunning_;
  std::optional<CopyJob> copyNext_;

  // `gather` when set, else status::Gather.
  status::StatusReport gatherNow();

  // The join view as it shows a join under way: the busy text, the Join button disabled.
  void showJoinRunning();

  // Copies `job`, shows its outcome, then each copy asked for meanwhile, until none is left.
  void copyUntilDone(CopyJob job);

  friend int run();
};

// Makes every end of the process short of SIGKILL end the commands it runs for itself (probes,
// diagnostics) first and then leave at once, with no library's exit handler or static destructor
// run: a signal whose default action ends it (then ended as that signal asks, or a fault or abort
// of its own handed on to the handler there before), Tcl's exit, the loss of the display (Xlib's
// message then waits for standard error only so long), and any other exit as a last net, after the
// exit handlers registered later. run calls it first.
void endCommandsOnEveryEnd();

// The whole start-up sequence; returns the exit status.
int run();

// The refresh loop's clock: ticks every `period` from `start`. A cycle that overruns is
// followed at once by the next, and the ticks missed meanwhile are dropped.
class PollTicker {
 public:
  using Clock = std::chrono::steady_clock;
  PollTicker(Clock::time_point start, Clock::duration period)
      : start_(start), period_(period), due_(start + period) {}
  // When the next cycle starts, asked at `now` (the end of the previous cycle).
  Clock::time_point nextStart(Clock::time_point now) const { return std::max(due_, now); }
  // A cycle starts at `at`: the next tick is the first one after it.
  void started(Clock::time_point at) { due_ = start_ + period_ * ((at - start_) / period_ + 1); }

 private:
  Clock::time_point start_;
  Clock::duration period_;
  Clock::time_point due_;
};

}  // namespace varno::panel
