#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>

#include "base/file.h"
#include "panel/panel.h"
#include "panel/views/status_view.h"
#include "panel/views/views.h"

namespace varno::panel {

void Panel::tcl(std::string_view script) {
  if (auto err = ir->evalScript(script)) {
    // A worker's script (the next error box) that comes after the window's close fails for
    // that alone, while the panel leaves.
    if (ir->windowGone()) return;
    // One write, so lines of concurrent failures do not interleave.
    base::writeStderr("tcl: " + err->message + "\n");
  }
}

void Panel::setStatusBar(std::string_view message, std::string_view keep) {
  std::string script = "catch {varnoLine .root.sb.t " + q(message);
  if (!keep.empty()) script += " " + q(keep);
  tcl(script + "}");
}

void statusBar(std::string& script, std::string_view left, std::string_view right) {
  script += "ttk::separator .root.sbsep -orient horizontal\n";
  script += "pack .root.sbsep -side bottom -fill x -pady {8 0}\n";
  script += "ttk::frame .root.sb\n";
  script += "pack .root.sb -side bottom -fill x -pady {2 6}\n";
  // One line of the message, cut to the bar's width: a long or many-line message can neither
  // widen the window nor take the view's room.
  script += "ttk::label .root.sb.t -style Small.TLabel\n";
  script += "pack .root.sb.t -side left\n";
  script += "varnoLine .root.sb.t " + q(left) + "\n";
  if (!right.empty()) {
    script += "ttk::label .root.sb.r -style Small.TLabel -text " + q(right) + "\n";
    script += "pack .root.sb.r -side right\n";
  }
  // Packed last, the bar would get only the room the view leaves and the separator would sit
  // under it at the window's edge. Moving both to the front of the packing order keeps the bar
  // on screen in a window smaller than the view asks for, with the separator above it.
  script += "pack configure .root.sb .root.sbsep -before [lindex [pack slaves .root] 0]\n";
}

namespace {

// statusBar writes the bar's left text in a line of its own; the script's other lines are the
// view's widgets. q leaves no line feed in a text, so the line is found whole.
constexpr std::string_view kStatusText = "\nvarnoLine .root.sb.t ";

// {the script without the status bar's text line, that line}.
std::pair<std::string, std::string> splitStatusText(const std::string& script) {
  const size_t at = script.rfind(kStatusText);
  if (at == std::string::npos) return {script, ""};
  const size_t end = script.find('\n', at + 1);
  return {script.substr(0, at) + script.substr(end), script.substr(at + 1, end - at - 1)};
}

}  // namespace

void Panel::build() {
  status::StatusReport r;
  std::string v;
  uint64_t snapshot;
  {
    std::lock_guard lock(mu_);
    r = report_;
    v = view_;
    // The view and the report change under the lock before the build that shows them copies
    // them, so a later copy is always of a newer state.
    snapshot = ++snapshots_;
  }

  std::string script =
      "catch {destroy .root}\n"
      "ttk::frame .root -padding {14 12 14 0}\n"
      "pack .root -fill both -expand 1\n"
      "varnoNewView\n";
  std::vector<std::string> labels;
  bool statusWidgets = false;
  if (v == "join") {
    buildJoin(script, r);
  } else if (v == "settings") {
    buildSettings(script, r);
  } else if (v == "consent") {
    buildConsent(script, r);
  } else if (v == "diagnostics") {
    buildDiagnostics(script, r);
  } else {
    labels = buildStatus(script, r);
    statusWidgets = true;
  }

  // The fix buttons on screen index the problems of the report this script was drawn from,
  // and rewrap finds the detail labels of the script on screen. The whole build, from the
  // evaluation to the window's size, is one step on the Tk thread: no other build's steps can
  // come between its script, its layout and the sizing for its view, so the records, the
  // layout and the size all follow the script evaluated last when builds overlap.
  std::vector<status::Problem> drawn;
  if (statusWidgets) {
    drawn.assign(r.Problems.begin(),
                 r.Problems.begin() + std::min(r.Problems.size(), kProblemsShown));
  }
  ir->runOnTk([&] {
    bool joining;
    {
      std::lock_guard lock(mu_);
      // A build that copied before the one on screen holds an older view or report. Drawn over
      // it, it would stay: the refresh loop redraws only on a change from the stored state,
      // which is the newer one.
      if (snapshot < drawnSnapshot_) return;
      drawnSnapshot_ = snapshot;
      drawnView_ = v;
      detailLabels_ = std::move(labels);
      // Read on the Tk thread, where a join starts and a failed one ends with its button
      // enabled: the view drawn shows the join as it stands at this step.
      joining = v == "join" && joinBusy_;
    }
    const bool rebuild = !claimSized(v);
    // A rebuild of the status or join view (the views a change of the report draws again)
    // whose widgets would come back as they stand keeps them: the cursor, the selection and
    // the keys on their way stay with the widgets they were in. Only the status bar's text is
    // written again, as a rebuild writes it. The forms are rebuilt from the settings file,
    // and every build of the diagnostics starts a collection.
    auto [widgets, statusText] = splitStatusText(script);
    const bool same = rebuild && (v == "status" || v == "join") && widgets == drawnWidgets_;
    drawnWidgets_ = std::move(widgets);
    if (same) {
      tcl("catch {" + statusText + "}");
      if (joining) showJoinRunning();
      std::lock_guard lock(mu_);
      drawnProblems_ = std::move(drawn);
      return;
    }
    // A rebuild of the view on screen keeps where the user scrolled it and the focus, and
    // what the user typed or picked.
    if (rebuild) {
      tcl("varnoKeep");
      tcl("varnoKeepEntries");
      // A key typed just before the rebuild is handled after it: it goes to the focus the
      // rebuild gives back, like the keys after it.
      ir->keysOutlive(".root");
    } else if (v == "join") {
      tcl(joinDefaults);
    }
    tcl(script);
    if (joining) showJoinRunning();
    {
      std::lock_guard lock(mu_);
      drawnProblems_ = std::move(drawn);
    }

    if (v == "status") {
      gridSections();
      rewrap();
    }

    if (!rebuild) {
      tcl(v == "diagnostics" ? "wm geometry . 760x560" : "varnoSize");
    } else {
      // The view may need more room than when the window was sized for it: the report grew,
      // or the settings file can no longer be read and the subtitle says why.
      if (v != "diagnostics") tcl("varnoSettle\nvarnoGrow");
      tcl("varnoRestore");
      tcl("varnoRestoreEntries");
    }
    // In the step that drew its "Collecting…": a collection this one replaces writes nothing
    // after it.
    if (v == "diagnostics") startDiagnostics();
  });
}

}  // namespace varno::panel
