#include <optional>
#include <string>

#include "clipboard/clipboard.h"
#include "panel/panel.h"

namespace varno::panel {

std::string copyStatusText(const std::string& value, const std::string& okText) {
  const std::string noTool =
      "No clipboard tool found: install wl-clipboard (or xclip). Value: " + value;
  // With no tool at all the escape is not tried either: the user reads the value here, as
  // when every tool failed and no terminal could take the escape.
  if (!clipboard::Available()) return noTool;
  const std::optional<std::string> method = clipboard::Copy(value);
  if (!method) return noTool;
  return okText + " (" + *method + ")";
}

// Runs on the Tk thread: the tool is waited for there, so the window pauses for the copy.
void Panel::copyText(const std::string& value, const std::string& okText) {
  setStatusBar(copyStatusText(value, okText));
}

}  // namespace varno::panel
