#include <optional>
#include <string>
#include <utility>

#include "clipboard/clipboard.h"
#include "panel/actions.h"
#include "panel/panel.h"

namespace varno::panel {

namespace {
constexpr std::string_view kNoTool =
    "No clipboard tool found: install wl-clipboard (or xclip). Value: ";
}  // namespace

std::string copyStatusText(const std::string& value, const std::string& okText) {
  const std::string noTool = std::string(kNoTool) + value;
  // With no tool at all the escape is not tried either: the user reads the value here, as
  // when every tool failed and no terminal could take the escape.
  if (!clipboard::Available()) return noTool;
  const std::optional<std::string> method = clipboard::Copy(value);
  if (!method) return noTool;
  return okText + " (" + *method + ")";
}

// The tools may take seconds each, or hang until they are killed: they run on a worker, so the
// window answers all along. One copy runs at a time. A click while it runs asks for the
// newest value only, so clicks never pile up waits: however often the user clicks, at most one
// more copy follows, and the clipboard ends up holding what was clicked last.
void Panel::copyText(const std::string& value, const std::string& okText) {
  CopyJob job{value, okText};
  {
    std::lock_guard lock(mu_);
    if (copying_) {
      // The copy under way already gives that value and that outcome.
      if (job == copyRunning_) {
        copyNext_.reset();
      } else {
        copyNext_ = std::move(job);
      }
      return;
    }
    copying_ = true;
    copyRunning_ = job;
  }
  // Without a thread the copy runs here, the window pausing for it.
  if (!startActionWorker([this, job] { copyUntilDone(job); })) copyUntilDone(job);
}

void Panel::copyUntilDone(CopyJob job) {
  for (;;) {
    const std::string shown = copyStatusText(job.value, job.okText);
    // Without a clipboard the user copies the value from the bar: it is the part kept whole.
    // Whatever view is on screen by now shows the outcome: it tells what the clipboard holds.
    setStatusBar(shown, shown == std::string(kNoTool) + job.value ? job.value : "");
    std::lock_guard lock(mu_);
    if (!copyNext_) {
      copying_ = false;
      return;
    }
    job = std::move(*copyNext_);
    copyNext_.reset();
    copyRunning_ = job;
  }
}

}  // namespace varno::panel
