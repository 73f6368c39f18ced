// The consent view: what each telemetry level sends, where it goes, and the choice of level.
#include <optional>
#include <string>
#include <utility>

#include "config/config.h"
#include "panel/panel.h"
#include "panel/status_model.h"
#include "panel/views/views.h"
#include "wazuh/role.h"

namespace varno::panel {

namespace {

struct consentLevel {
  const char* key;
  const char* title;
  const char* text;
};

constexpr consentLevel kConsentLevels[] = {
    {"off", "Off", "Nothing is sent. The agent still renews certificates and keeps DNS working."},
    {"metrics", "Metrics",
     "CPU, memory, disk and network counters every 15 seconds. No log lines ever leave the "
     "machine."},
    {"system", "System",
     "Metrics plus logs from system services. Your user session, apps and shell are never "
     "included."},
    {"full", "Full", "Metrics plus every journald line. Meant for servers."},
};

}  // namespace

void Panel::buildConsent(std::string& s, const status::StatusReport& r) {
  // Read at every build: the view shows the file as it is now, and without a loadable file
  // the environment is not consulted either.
  std::string level = "off";
  std::string metrics;
  std::string logs;
  if (auto cfg = config::Load(configPath())) {
    level = cfg->TelemetryLevelEffective();
    metrics = cfg->Telemetry.PrometheusRemoteWrite;
    logs = cfg->Telemetry.LokiPush;
  }

  std::string sentence =
      orStr(r.Identity.DisplayName, "This machine") + " is a " + roleOr(r.Role) + ".";
  if (r.Role == "laptop") sentence += " Monitoring beyond metrics is your choice.";
  const std::string monitoring =
      wazuh::RoleHasWazuh(r.Role)
          ? "Servers and cabinets run the Wazuh agent; it is managed by the daemon and not "
            "optional."
          : "Wazuh on personal laptops is not available yet. It will be opt-in here, with the "
            "same kind of explanation.";

  s += "ttk::label .root.t -style Title.TLabel -text {What leaves this machine}\n"
       "pack .root.t -anchor w\n";
  // The machine's name comes from the agent's files: cut to the window's width.
  s += "ttk::label .root.s -style Muted.TLabel\npack .root.s -anchor w\nvarnoCut .root.s " +
       q(sentence) + "\n";
  s += "set ::tel_level " + q(level) + "\n";

  sectionFrame(s, ".root.lv", "{Telemetry level}", 12);
  int i = 0;
  for (const consentLevel& l : kConsentLevels) {
    const std::string n = std::to_string(i);
    s += "ttk::radiobutton .root.lv.r" + n + " -text " + q(l.title) +
         " -variable ::tel_level -value " + q(l.key) + "\n";
    s += "grid .root.lv.r" + n + " -row " + std::to_string(2 * i) +
         " -column 0 -sticky w -pady {6 0}\n";
    s += "ttk::label .root.lv.d" + n + " -style Small.TLabel -text " + q(l.text) +
         " -wraplength 360 -justify left\n";
    s += "grid .root.lv.d" + n + " -row " + std::to_string(2 * i + 1) +
         " -column 0 -sticky w -padx {22 0}\n";
    s += "varnoWrap .root.lv.d" + n + " 360\n";
    ++i;
  }
  // The column gives way where the box is narrower than the texts ask for: they wrap to it.
  s += "grid columnconfigure .root.lv 0 -weight 1\n";

  const std::pair<std::string, std::string> where[] = {
      {"Metrics", orStr(metrics, "not configured")},
      {"Logs", orStr(logs, "not configured")},
      {"Visible to", "the devops team in Grafana, tagged with this level"},
  };
  sectionFrame(s, ".root.ep", "{Where it goes}", 12);
  i = 0;
  for (const auto& [label, value] : where) {
    const std::string n = std::to_string(i);
    s += "ttk::label .root.ep.k" + n + " -style Muted.TLabel -text " + q(label) + " -width 11\n";
    s += "grid .root.ep.k" + n + " -row " + n + " -column 0 -sticky w -pady 2\n";
    s += "ttk::label .root.ep.v" + n + " -text " + q(value) + " -wraplength 300 -justify left\n";
    s += "grid .root.ep.v" + n + " -row " + n + " -column 1 -sticky w -pady 2\n";
    s += "varnoWrap .root.ep.v" + n + " 300\n";
    ++i;
  }
  s += "grid columnconfigure .root.ep 1 -weight 1\n";

  sectionFrame(s, ".root.wz", "{Endpoint monitoring}", 12);
  s += "ttk::label .root.wz.t -text " + q(monitoring) +
       " -wraplength 380 -justify left\npack .root.wz.t -anchor w\nvarnoWrap .root.wz.t 380\n";

  buttonRow(
      s, {{"ok", "Apply", "varno::consent $::tel_level"}, {"back", "Back", "varno::view status"}});
  // On a screen shorter than the view the three boxes scroll; Apply and Back stay in sight.
  s += "varnoScrollForm .root.lv .root.ep .root.wz\n";
  statusBar(s, "Apply asks for your password once and restarts the agent", "");
}

}  // namespace varno::panel
