// Script pieces shared by the join, consent and settings views.
#include <initializer_list>
#include <iterator>
#include <string>
#include <string_view>

#include "panel/views/views.h"

namespace varno::panel {

// The caption is pasted in as it stands, so it must already be one Tcl word. Only the top pad
// varies: padTop 8 gives -pady {8 0}.
void sectionFrame(std::string& s, std::string_view path, std::string_view caption, int padTop) {
  const std::string p(path);
  s += "ttk::labelframe " + p + " -text " + std::string(caption) +
       " -style Section.TLabelframe\npack " + p + " -fill x -pady {" + std::to_string(padTop) +
       " 0}\n";
}

void buttonRow(std::string& s, std::initializer_list<rowButton> buttons) {
  s += "ttk::frame .root.a\npack .root.a -fill x -pady {12 0}\n";
  for (const rowButton& b : buttons) {
    s += "ttk::button .root.a." + std::string(b.name) + " -text " + std::string(b.text) +
         " -command {" + std::string(b.command) + "}\n";
  }
  s += "pack";
  // Packing against the right edge in reverse order puts the last given button rightmost. For {ok,
  // cancel} the line is "pack .root.a.cancel .root.a.ok -side right", which reads ok then cancel.
  for (auto b = std::rbegin(buttons); b != std::rend(buttons); ++b) {
    s += " .root.a." + std::string(b->name);
  }
  s += " -side right -padx {6 0}\n";
}

}  // namespace varno::panel
