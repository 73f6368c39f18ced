#include "clipboard/clipboard.h"
#include "panel/panel.h"

namespace varno::panel {

std::string copyStatusText(const std::string& value, const std::string& okText) {
  // With no tool at all the escape is not tried either: the user reads the value here.
  if (!clipboard::Available()) {
    return "No clipboard tool found: install wl-clipboard (or xclip). Value: " + value;
  }
  return okText + " (" + clipboard::Copy(value) + ")";
}

// Runs on the Tk thread: the tool is waited for there, so the window pauses for the copy.
void Panel::copyText(const std::string& value, const std::string& okText) {
  setStatusBar(copyStatusText(value, okText));
}

}  // namespace varno::panel
