// The join view: machine ID to send, claim token to paste, the Join button.
#include <string>
#include <string_view>

#include "base/fleet.h"
#include "panel/panel.h"
#include "panel/views/views.h"

namespace varno::panel {

std::string orStr(std::string_view text, std::string_view fallback) {
  return std::string(text.empty() ? fallback : text);
}

const std::string_view joinDefaults = "set ::join_role laptop\nset ::join_token {}\n";

std::string hostPreview(std::string_view hostname) {
  std::string s(hostname);
  s += "  \u2192  ";
  s += lowerUnicode(hostname);
  s += '.';
  s += base::kFleetDomain;
  return s;
}

void Panel::buildJoin(std::string& s, const status::StatusReport& r) {
  const std::string& id = r.Identity.MachineID;

  s += R"(ttk::label .root.wm -image ic_wordmark
pack .root.wm -anchor w -pady {0 10}
ttk::label .root.t -style Title.TLabel -text {Join the fleet}
pack .root.t -anchor w
ttk::label .root.s -style Muted.TLabel -text {This machine isn't enrolled yet. Three steps.}
pack .root.s -anchor w
)";

  sectionFrame(s, ".root.s1", "{1 \u00b7 Send your machine ID to your admin}", 12);
  s += R"(ttk::label .root.s1.k -style Muted.TLabel -text {Machine ID}
grid .root.s1.k -row 0 -column 0 -sticky w
ttk::frame .root.s1.f
grid .root.s1.f -row 1 -column 0 -columnspan 2 -sticky we -pady {2 6}
)";
  s += "ttk::label .root.s1.f.v -style Mono.TLabel -text " +
       q(orStr(id, "unreadable: /etc/machine-id")) +
       "\npack .root.s1.f.v -side left\n"
       // Beside its Copy button in a narrow window, the ID wraps rather than hide a part.
       "varnoWrap .root.s1.f.v\n";
  if (!id.empty()) {
    // q keeps the ID one literal word inside the braced command, braces included.
    s += "ttk::button .root.s1.f.c -image ic_copy -text Copy -compound left -command "
         "{varno::copy " +
         q(id) + " {machine ID}}\npack .root.s1.f.c -side right\n";
  }
  s += R"(ttk::label .root.s1.hk -style Muted.TLabel -text Hostname -width 11
grid .root.s1.hk -row 2 -column 0 -sticky w -pady 2
)";
  // The host name comes from the machine: the preview is cut to the window's width.
  s += "ttk::label .root.s1.hv\ngrid .root.s1.hv -row 2 -column 1 -sticky w -pady 2\nvarnoCut "
       ".root.s1.hv " +
       q(hostPreview(r.Identity.Hostname)) + "\n";
  s += R"(ttk::label .root.s1.rk -style Muted.TLabel -text Role -width 11
grid .root.s1.rk -row 3 -column 0 -sticky w -pady 2
ttk::combobox .root.s1.rv -textvariable ::join_role -values {laptop server cabinet} -state readonly -width 10
grid .root.s1.rv -row 3 -column 1 -sticky w -pady 2
grid columnconfigure .root.s1 1 -weight 1
)";

  sectionFrame(s, ".root.s2", "{2 \u00b7 Paste the claim token they send back}", 12);
  // A new entry puts its cursor at the start: after a rebuild, the next key the user types
  // would land before the token kept in ::join_token instead of after it.
  s += R"(ttk::entry .root.s2.e -textvariable ::join_token -font MonoFont
pack .root.s2.e -fill x
.root.s2.e icursor end
ttk::label .root.s2.h -style Small.TLabel -text {Tokens are single-use and expire. If yours was already used, ask for a new one.}
pack .root.s2.h -anchor w -pady {4 0}
varnoWrap .root.s2.h
)";

  sectionFrame(s, ".root.join", "{3 \u00b7 Join}", 12);
  s +=
      R"(ttk::button .root.join.btn -image ic_join -text {Join the fleet} -compound left -command {varno::join $::join_token $::join_role}
pack .root.join.btn -side left
ttk::label .root.join.h -style Small.TLabel -text {Asks for your password once}
pack .root.join.h -side left -padx {10 0}
varnoWrap .root.join.h
bind .root.s2.e <Return> {varno::join $::join_token $::join_role}
varnoFocus .root.s2.e
)";

  // A machine that is not enrolled has that as its only problem; the warning is for an
  // enrolled machine shown the join view, and names its worst problem.
  const bool warned = !r.Problems.empty() && r.Problems.front().Code != "not_enrolled";
  if (warned) {
    // A title can hold a name from the agent's files: cut to the window's width.
    s += "ttk::label .root.warn -style Muted.TLabel\npack .root.warn -anchor w -pady {10 0}\n"
         "varnoCut .root.warn " +
         q(r.Problems.front().Title) + "\n";
  }

  s +=
      R"(ttk::button .root.diag -image ic_diagnostics -text Diagnostics -compound left -command {varno::view diagnostics}
pack .root.diag -anchor w -pady {12 0}
)";
  // In a window shorter than the view the three steps scroll; Diagnostics stays in sight.
  s += "varnoScrollForm .root.s1 .root.s2 .root.join";
  if (warned) s += " .root.warn";
  s += "\n";
  statusBar(s, "Not enrolled", "");
}

}  // namespace varno::panel
