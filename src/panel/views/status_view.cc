// The status view: header, problems, the four section boxes, the action row, status bar.
#include "panel/views/status_view.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "base/fleet.h"
#include "base/text.h"
#include "panel/panel.h"
#include "panel/status_model.h"

namespace varno::panel {

namespace {

constexpr size_t kMachineIDShown = 12;
constexpr int kNarrowWrap = 330;
constexpr int kWideWrap = 560;
// The agent's last run can fail in hundreds of steps, each with pages of output, and the view
// has to stay far inside the 16-bit sizes of X: it shows the first kProblemsShown problems, and
// each title, detail and value in at most this many lines. That holds the longest detail of
// the diagnosis whole at both wrap lengths (seven lines at 330 pixels), and one problem at its
// longest still fits the scrolled part of a 1024x600 screen whole, its fix beside it.
constexpr int kTextLines = 8;

// The first `n` characters of `s`, or "" when it has fewer. Counted in code points so a
// multi-byte character is never cut in half.
std::string firstChars(std::string_view s, size_t n) {
  size_t i = 0;
  size_t count = 0;
  while (i < s.size() && count < n) {
    size_t len = 1;
    base::decodeUtf8(s, i, len);
    i += len;
    ++count;
  }
  return count == n ? std::string(s.substr(0, i)) : std::string();
}

void appendHeader(std::string& s, const status::StatusReport& r) {
  const HeaderWords h = header(r);
  s += "ttk::frame .root.h\n";
  s += "pack .root.h -fill x\n";
  s += "ttk::label .root.h.logo -image ic_logo\n";
  s += "grid .root.h.logo -row 0 -column 0 -rowspan 2 -sticky n -padx {0 10} -pady {2 0}\n";
  // Title, subtitle and address come from the agent's files: each line is cut to the
  // header's width.
  s += "ttk::label .root.h.t -style Title.TLabel\n";
  s += "grid .root.h.t -row 0 -column 1 -sticky w\n";
  s += "varnoCut .root.h.t " + q(h.Title) + "\n";
  s += "ttk::label .root.h.s -style Muted.TLabel\n";
  s += "grid .root.h.s -row 1 -column 1 -sticky w\n";
  s += "varnoCut .root.h.s " + q(h.Subtitle) + "\n";
  s += "grid columnconfigure .root.h 1 -weight 1\n";

  const std::string& ip = r.Identity.MeshIP;
  if (ip.empty()) return;
  s += "ttk::frame .root.h.ip\n";
  s += "grid .root.h.ip -row 2 -column 1 -sticky w -pady {6 0}\n";
  s += "ttk::label .root.h.ip.a -style Mono.TLabel\n";
  s += "pack .root.h.ip.a -side left\n";
  s += "varnoCut .root.h.ip.a " + q(ip) + "\n";
  if (!r.Nebula.Interface.empty()) {
    s += "ttk::label .root.h.ip.i -style Small.TLabel -text " + q(r.Nebula.Interface) + "\n";
    s += "pack .root.h.ip.i -side left -padx {6 0}\n";
  }
  // Tcl's own list makes the command, so the address stays one argument of varno::copy
  // whatever it holds when the button later evaluates it.
  s += "ttk::button .root.h.ip.c -image ic_copy -text Copy -compound left -command [list "
       "varno::copy " +
       q(ip) + " {mesh address}]\n";
  s += "pack .root.h.ip.c -side left -padx {10 0}\n";
}

std::vector<std::string> appendProblems(std::string& s, const std::vector<status::Problem>& ps,
                                        int detailWrap) {
  std::vector<std::string> details;
  if (ps.empty()) return details;
  s += "ttk::frame .root.p\n";
  s += "pack .root.p -fill x -pady {12 0}\n";
  // The first ones keep their places, so each fix still passes its problem's.
  const size_t shown = std::min(ps.size(), kProblemsShown);
  for (size_t i = 0; i < shown; ++i) {
    const status::Problem& p = ps[i];
    const std::string fam = p.Severity == "fail" ? "Fail" : "Problem";
    const std::string f = ".root.p.f" + std::to_string(i);
    s += "ttk::frame " + f + " -style " + fam + ".TFrame -padding {10 8 10 8} -borderwidth 1\n";
    s += "pack " + f + " -fill x -pady {0 6}\n";
    // Boxes are numbered by place, which another problem takes when problems come or go: a
    // rebuild finds the focus and the scrolled place by the problem and its fix instead.
    s += "varnoShows " + f + " [list " + q(p.Code) + " " + q(p.ActionID) + " " + q(p.Command) +
         "]\n";
    s += "ttk::label " + f + ".i -style " + fam + ".TLabel -image ic_" + markFor(p.Severity) + "\n";
    s += "grid " + f + ".i -row 0 -column 0 -sticky n -padx {0 8}\n";
    // Texts from the machine enter their labels cut to their lines, never whole.
    s += "ttk::label " + f + ".t -style " + fam + "Bold.TLabel\n";
    s += "grid " + f + ".t -row 0 -column 1 -sticky w\n";
    s += "varnoWrap " + f + ".t 0 " + std::to_string(kTextLines) + " " + q(p.Title) + "\n";
    if (!p.Detail.empty()) {
      s += "ttk::label " + f + ".d -style " + fam + "Small.TLabel -justify left\n";
      s += "grid " + f + ".d -row 1 -column 1 -sticky w -pady {2 0}\n";
      // Bounded at once; rewrap sets the layout's wrap length after the script has run.
      s += "varnoWrap " + f + ".d " + std::to_string(detailWrap) + " " +
           std::to_string(kTextLines) + " " + q(p.Detail) + "\n";
      details.push_back(f + ".d");
    }
    if (!p.Action.empty() && (!p.Command.empty() || !p.ActionID.empty())) {
      s += "ttk::button " + f + ".b -text " + q(p.Action) + " -command {varno::action " +
           std::to_string(i) + "}\n";
      s += "grid " + f + ".b -row 0 -column 2 -rowspan 2 -sticky ne -padx {10 0}\n";
    }
    s += "grid columnconfigure " + f + " 1 -weight 1\n";
  }
  if (shown < ps.size()) {
    const size_t more = ps.size() - shown;
    s += "ttk::label .root.p.more -style Muted.TLabel -text " +
         q(std::to_string(more) + (more == 1 ? " more problem" : " more problems") + " not shown") +
         "\n";
    s += "pack .root.p.more -anchor w -pady {0 6}\n";
  }
  return details;
}

void appendSections(std::string& s, const std::vector<section>& secs) {
  s += "ttk::frame .root.sec\n";
  s += "pack .root.sec -fill x -pady {12 0}\n";
  for (size_t i = 0; i < secs.size(); ++i) {
    const section& sec = secs[i];
    const std::string n = std::to_string(i);
    const std::string box = ".root.sec.s" + n;
    s += "ttk::label .root.sec.l" + n + " -image ic_" + sec.Icon + " -text " + q(" " + sec.Title) +
         " -compound left\n";
    s += "ttk::labelframe " + box + " -labelwidget .root.sec.l" + n +
         " -style Section.TLabelframe\n";
    for (size_t j = 0; j < sec.Rows.size(); ++j) {
      const row& rw = sec.Rows[j];
      const std::string m = std::to_string(j);
      s += "ttk::label " + box + ".i" + m;
      if (!rw.State.empty()) s += " -image ic_" + markFor(rw.State);
      s += "\n";
      s += "grid " + box + ".i" + m + " -row " + m + " -column 0 -padx {0 6} -pady 2\n";
      s += "ttk::label " + box + ".k" + m + " -style Muted.TLabel -text " + q(rw.Key) +
           " -width 11\n";
      s += "grid " + box + ".k" + m + " -row " + m + " -column 1 -sticky w -pady 2\n";
      s += "ttk::label " + box + ".v" + m + "\n";
      s += "grid " + box + ".v" + m + " -row " + m + " -column 2 -sticky w -pady 2\n";
      s += "varnoWrap " + box + ".v" + m + " 0 " + std::to_string(kTextLines) + " " + q(rw.Value) +
           "\n";
    }
    s += "grid columnconfigure " + box + " 2 -weight 1\n";
  }
}

void appendActions(std::string& s) {
  s += "ttk::frame .root.a\n";
  s += "pack .root.a -fill x -pady {12 0}\n";
  s += "ttk::button .root.a.set -image ic_settings -text Settings -compound left "
       "-command {varno::view settings}\n";
  s += "ttk::button .root.a.con -image ic_monitoring -text {What is sent} -compound left "
       "-command {varno::view consent}\n";
  s += "ttk::button .root.a.dia -image ic_diagnostics -text Diagnostics -compound left "
       "-command {varno::view diagnostics}\n";
  s += "ttk::button .root.a.gra -image ic_external -text Grafana -compound left "
       "-command {varno::open " +
       q(base::kDashboardsURL) + "}\n";
  s += "ttk::button .root.a.pro -image ic_external -text {My profile} -compound left "
       "-command {varno::open " +
       q(base::kFleetWebRoot) + "}\n";
  s += "grid .root.a.set -row 0 -column 0 -sticky we -padx {0 6} -pady {0 6}\n";
  s += "grid .root.a.con -row 0 -column 1 -sticky we -padx {0 6} -pady {0 6}\n";
  s += "grid .root.a.dia -row 0 -column 2 -sticky we -pady {0 6}\n";
  s += "grid .root.a.gra -row 1 -column 0 -sticky we -padx {0 6}\n";
  s += "grid .root.a.pro -row 1 -column 1 -sticky we -padx {0 6}\n";
  s += "grid columnconfigure .root.a {0 1 2} -weight 1 -uniform a\n";
  // In a window too narrow for three buttons side by side they take two columns, or one.
  s += "bind .root.a <Configure> {varnoFlow %W 3}\n";
}

}  // namespace

std::string markFor(std::string_view state) {
  if (state == "ok" || state == "fail" || state == "info" || state == "warn") {
    return std::string(state);
  }
  return "info";
}

std::vector<std::string> Panel::buildStatus(std::string& script, const status::StatusReport& r) {
  appendHeader(script, r);
  std::vector<std::string> details =
      appendProblems(script, r.Problems, isWide() ? kWideWrap : kNarrowWrap);
  appendSections(script, sections(r));
  appendActions(script);
  // On a screen shorter than the view the problems and sections scroll; the header, the
  // action buttons and the status bar stay in sight.
  script +=
      r.Problems.empty() ? "varnoScrollForm .root.sec\n" : "varnoScrollForm .root.p .root.sec\n";
  statusBar(script, liveLine(), firstChars(r.Identity.MachineID, kMachineIDShown));
  return details;
}

void Panel::gridSections() {
  const int cols = isWide() ? 2 : 1;
  std::string s = "if {[winfo exists .root.sec]} {\n";
  for (int i = 0; i < 4; ++i) {
    const int gap = (cols == 2 && i % 2 == 0) ? 8 : 0;
    s += "catch {grid .root.sec.s" + std::to_string(i) + " -row " + std::to_string(i / cols) +
         " -column " + std::to_string(i % cols) + " -sticky nsew -padx {0 " + std::to_string(gap) +
         "} -pady {0 8}}\n";
  }
  // Two columns share the width evenly, so the width a box's values wrap at does not depend
  // on how they wrapped before.
  const std::string uniform = cols == 2 ? "sec" : "{}";
  s += "catch {grid columnconfigure .root.sec 0 -weight 1 -uniform " + uniform + "}\n";
  s += "catch {grid columnconfigure .root.sec 1 -weight " + std::to_string(cols - 1) +
       " -uniform " + uniform + "}\n";
  s += "}\n";
  tcl(s);
}

void Panel::rewrap() {
  int wrap;
  std::vector<std::string> labels;
  {
    std::lock_guard lock(mu_);
    wrap = wide_ ? kWideWrap : kNarrowWrap;
    labels = detailLabels_;
  }
  // At most the layout's wrap length, and no wider than the detail's box.
  for (const std::string& path : labels) {
    tcl("catch {varnoWrap " + path + " " + std::to_string(wrap) + "}");
  }
}

}  // namespace varno::panel
