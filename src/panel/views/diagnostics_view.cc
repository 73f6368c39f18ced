// The diagnostics view: the agent tool's self-check and the agent's journal as one text to
// hand to support, collected on a worker thread.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/process.h"
#include "base/text.h"
#include "panel/actions.h"
#include "panel/panel.h"
#include "panel/views/views.h"

namespace varno::panel {

std::string& varnoToolPath() {
  static std::string path = "/usr/bin/varno";
  return path;
}

std::chrono::seconds& diagnosticsBound() {
  static std::chrono::seconds bound{60};
  return bound;
}

namespace {

// Past these a Tk text widget takes seconds to take in a program's output, all on the window's
// thread; what support reads of a flood is its beginning.
constexpr size_t kPartBytes = 512 * 1024;
constexpr size_t kPartLines = 5000;
constexpr size_t kLineChars = 2000;

// `output` cut to whole lines within the bounds above, each cut to kLineChars characters with
// "…", and a line that says how many were left out. Never cuts a UTF-8 sequence. The runner's
// note that it cut the output itself stays last.
std::string boundedOutput(std::string_view output) {
  const std::string_view runnerCut = base::kOutputCutNote;
  if (output.ends_with(runnerCut)) {
    std::string out = boundedOutput(output.substr(0, output.size() - runnerCut.size()));
    out += out.ends_with('\n') ? runnerCut.substr(1) : runnerCut;
    return out;
  }
  std::string out;
  size_t lines = 0;
  size_t start = 0;
  while (start < output.size()) {
    size_t end = output.find('\n', start);
    if (end == std::string_view::npos) end = output.size();
    if (lines == kPartLines || out.size() >= kPartBytes) break;
    size_t cut = start;
    for (size_t chars = 0; cut < end && chars < kLineChars; ++chars) {
      size_t len = 1;
      (void)base::decodeUtf8(output, cut, len);
      cut += len;
    }
    out.append(output.substr(start, cut - start));
    if (cut < end) out += "\u2026";
    if (end < output.size()) out += '\n';
    ++lines;
    start = end + 1;
  }
  if (start >= output.size()) return out;
  const std::string_view rest = output.substr(start);
  const size_t left = std::ranges::count(rest, '\n') + (rest.ends_with('\n') ? 0 : 1);
  return out + "\u2026 " + std::to_string(left) + (left == 1 ? " line" : " lines") +
         " left out \u2026\n";
}

}  // namespace

std::string collectedPart(std::string_view output, bool endedAtBound, std::string_view name,
                          std::chrono::seconds bound) {
  std::string part = base::trim(output);
  if (!endedAtBound) return part;
  if (!part.empty()) part += "\n";
  return part + "[" + std::string(name) + " took longer than " + std::to_string(bound.count()) +
         " s and was ended]";
}

std::string diagnosticsText(std::string_view doctor, std::string_view journal) {
  return base::trim(doctor) + "\n\n\u2500\u2500 journalctl -u varno-agentd -n 100 \u2500\u2500\n" +
         base::trim(journal) + "\n";
}

std::string collectedText(int hour, int minute, int second) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", hour, minute, second);
  return "Collected " + std::string(buf) + ". Nothing here needs root.";
}

void Panel::buildDiagnostics(std::string& s, const status::StatusReport&) {
  s += R"(ttk::frame .root.h
pack .root.h -fill x
ttk::label .root.h.t -style Title.TLabel -text Diagnostics
pack .root.h.t -side left
ttk::button .root.h.back -text Back -command {varno::view status}
ttk::button .root.h.copy -image ic_copy -text {Copy all} -compound left -command {varno::copy [.root.txt get 1.0 end] report}
ttk::button .root.h.ref -image ic_refresh -text Refresh -compound left -command varno::diagnostics
pack .root.h.back .root.h.copy .root.h.ref -side right -padx {6 0}
ttk::label .root.s -style Muted.TLabel -text {varno doctor (secrets redacted) and the last 100 lines of the agent journal. Paste this into an issue.}
pack .root.s -anchor w
varnoWrap .root.s
varnoLeastWidth .root.h
ttk::frame .root.tf
pack .root.tf -fill both -expand 1 -pady {10 0}
text .root.txt -font MonoFont -wrap none -yscrollcommand {.root.tf.sy set} -xscrollcommand {.root.tf.sx set} -borderwidth 1 -relief solid -highlightthickness 0
grid .root.txt -in .root.tf -row 0 -column 0 -sticky nsew
ttk::scrollbar .root.tf.sy -orient vertical -command {.root.txt yview}
grid .root.tf.sy -row 0 -column 1 -sticky ns
ttk::scrollbar .root.tf.sx -orient horizontal -command {.root.txt xview}
grid .root.tf.sx -row 1 -column 0 -sticky we
grid rowconfigure .root.tf 0 -weight 1
grid columnconfigure .root.tf 0 -weight 1
.root.txt insert end {Collecting…}
)";
  statusBar(s,
            "Nothing here needs root; the journal may say [requiere sudo] for parts it cannot read",
            "");
}

void Panel::startDiagnostics() {
  auto stop = std::make_shared<base::Stop>();
  uint64_t number;
  {
    std::lock_guard lock(mu_);
    if (collectionStop_) collectionStop_->request();
    collectionStop_ = stop;
    number = ++collections_;
  }
  (void)startWorker([this, number, stop] { fillDiagnostics(number, *stop); });
}

void Panel::fillDiagnostics(uint64_t number, const base::Stop& stop) {
  const std::chrono::seconds bound = diagnosticsBound();
  auto run = [&](const std::vector<std::string>& argv, std::string_view name) {
    const base::RunResult r = base::runCombined(argv, bound, &stop);
    // Other run errors are dropped on purpose: whatever a missing or failing program left
    // (often its own complaint) is what support needs to see.
    return collectedPart(boundedOutput(r.output), r.error && r.error->sysErrno == ETIMEDOUT, name,
                         bound);
  };
  std::string doctor, journal;
  {
    // The collection this one replaced has been stopped; its programs are gone once it lets go.
    std::lock_guard running(collecting_);
    if (stop.requested()) return;
    doctor = run({varnoToolPath(), "doctor"}, "varno doctor");
    if (stop.requested()) return;
    journal = run(
        {"journalctl", "-u", "varno-agentd", "-n", "100", "--no-pager", "--output", "short-iso"},
        "journalctl");
  }
  const std::string text = diagnosticsText(doctor, journal);

  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  const std::string collected = collectedText(local.tm_hour, local.tm_min, local.tm_sec);
  ir->runOnTk([&] {
    {
      std::lock_guard lock(mu_);
      // A collection started since owns the text and the status bar.
      if (number != collections_) return;
    }
    // One q word: nothing of the output is ever evaluated. The catch covers another view
    // being shown by now.
    tcl("catch {.root.txt configure -state normal\n.root.txt delete 1.0 end\n.root.txt insert "
        "end " +
        q(text) + "}");
    setStatusBar(collected);
  });
}

}  // namespace varno::panel
