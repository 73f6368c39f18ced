#include <optional>
#include <string>

#include "clipboard/clipboard.h"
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

// Runs on the Tk thread: the tool is waited for there, so the window pauses for the copy, a
// few seconds at most for each tool.
void Panel::copyText(const std::string& value, const std::string& okText) {
  const std::string shown = copyStatusText(value, okText);
  // Without a clipboard the user copies the value from the bar: it is the part kept whole.
  setStatusBar(shown, shown == std::string(kNoTool) + value ? value : "");
}

}  // namespace varno::panel
