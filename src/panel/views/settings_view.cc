// The settings view: the agent's configuration as a form of fourteen settings, applied
// through varno::apply with the lines that varnoCollect gathers.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/fleet.h"
#include "base/text.h"
#include "config/config.h"
#include "panel/panel.h"
#include "panel/views/views.h"

namespace varno::panel {

namespace {

const std::string kNebulaDir = "/etc/nebula-varno";
const std::string kJournalMaxAge = "12h";

std::string fleetSuffix() { return std::string(".").append(base::kFleetDomainLastLabel); }

std::string joinWords(const std::vector<std::string>& words, const std::string& sep) {
  std::string out;
  for (size_t i = 0; i < words.size(); ++i) {
    if (i > 0) out += sep;
    out += words[i];
  }
  return out;
}

}  // namespace

std::string& configPath() {
  static std::string path = "/etc/varno/varno.yaml";
  return path;
}

std::string boolStr(bool flag) { return flag ? "true" : "false"; }

std::string settingsVar(std::string_view key) {
  std::string v = "::cfg_";
  for (char c : key) v += c == '.' ? '_' : c;
  return v;
}

std::string settingName(std::string_view key) {
  for (const auto& g : settingsGroups()) {
    for (const auto& it : g.items) {
      if (it.key == key) return it.label;
    }
  }
  return std::string(key);
}

bool hasLineBreak(std::string_view value) {
  return value.find_first_of("\n\r") != std::string_view::npos;
}

const std::vector<settingsGroup>& settingsGroups() {
  static const std::vector<settingsGroup> groups = {
      {"Telemetry",
       {
           {"telemetry.level",
            "Level",
            "choice",
            "what leaves this machine; see the consent view",
            {"off", "metrics", "system", "full"}},
           {"telemetry.prometheus_remote_write",
            "Prometheus",
            "entry",
            "http://\u2026:9090/api/v1/write",
            {}},
           {"telemetry.loki_push", "Loki", "entry", "http://\u2026:3100/loki/api/v1/push", {}},
           {"telemetry.journal_max_age", "Journal age", "entry", "e.g. 12h", {}},
       }},
      {"Updates",
       {
           {"update.enabled", "Auto-update", "bool", "", {}},
           {"update.channel", "Channel", "choice", "", {"stable", "beta"}},
       }},
      {"Trust and DNS",
       {
           {"trust.enabled",
            "Web CA + DNS",
            "bool",
            "keeps the browser root CA current and repairs " + fleetSuffix() + " DNS",
            {}},
           {"trust.manage_dns",
            "Manage DNS",
            "bool",
            "off: web CA only; for hosts without systemd-resolved or with their own " +
                fleetSuffix() + " DNS",
            {}},
           {"trust.dns_probe", "DNS probe", "entry", "name resolved as the health check", {}},
       }},
      {"Mesh",
       {
           {"manage_nebula",
            "Manage Nebula",
            "bool",
            "servers and cabinets: apply signed policy",
            {}},
           {"nebula_dir", "Nebula dir", "entry", "", {}},
           {"nebula_service", "Nebula unit", "entry", "e.g. nebula-varno0.service", {}},
       }},
      {"Identity",
       {
           {"role", "Role", "choice", "", {"laptop", "server", "cabinet"}},
           {"provision_url", "Provision", "entry", "", {}},
       }},
  };
  return groups;
}

std::map<std::string, std::string> currentSettings(const std::optional<config::Config>& record) {
  std::map<std::string, std::string> v = {
      {"telemetry.level", "off"},
      {"telemetry.journal_max_age", kJournalMaxAge},
      {"update.enabled", "true"},
      {"update.channel", "stable"},
      {"trust.enabled", "true"},
      {"trust.manage_dns", "true"},
      {"trust.dns_probe", std::string(base::kFleetDomain)},
      {"manage_nebula", "true"},
      {"nebula_dir", kNebulaDir},
      {"role", "laptop"},
      {"provision_url", std::string(base::kCertServiceURL)},
  };
  if (!record) return v;
  const config::Config& c = *record;
  v["telemetry.level"] = c.TelemetryLevelEffective();
  v["telemetry.prometheus_remote_write"] = c.Telemetry.PrometheusRemoteWrite;
  v["telemetry.loki_push"] = c.Telemetry.LokiPush;
  if (!c.Telemetry.JournalMaxAge.empty())
    v["telemetry.journal_max_age"] = c.Telemetry.JournalMaxAge;
  v["update.enabled"] = boolStr(c.UpdateEnabledEffective());
  v["update.channel"] = c.UpdateChannel();
  v["trust.enabled"] = boolStr(c.TrustEnabledEffective());
  v["trust.manage_dns"] = boolStr(c.ManageDNSEffective());
  v["trust.dns_probe"] = c.DNSProbeName();
  v["manage_nebula"] = boolStr(c.ManageNebulaEffective());
  if (!c.NebulaDir.empty()) v["nebula_dir"] = c.NebulaDir;
  v["nebula_service"] = c.NebulaService;
  if (!c.Role.empty()) v["role"] = c.Role;
  if (!c.ProvisionURL.empty()) v["provision_url"] = c.ProvisionURL;
  return v;
}

void Panel::buildSettings(std::string& s, const status::StatusReport&) {
  std::optional<config::Config> record;
  // The loader's reason when a file is there but cannot be used. The form then shows built-in
  // values, and writing them all would put them over the administrator's own.
  std::optional<std::string> unreadable;
  if (auto loaded = config::Load(configPath())) {
    record = std::move(*loaded);
  } else if (!loaded.error().notFound()) {
    unreadable = loaded.error().message;
  }
  const std::map<std::string, std::string> values = currentSettings(record);

  std::string subtitle =
      "Written to /etc/varno/varno.yaml as root, then the agent restarts so it applies now.";
  std::string wrap;
  if (unreadable) {
    subtitle += "\nCould not read " + configPath() + ": " + *unreadable +
                "\nBuilt-in values are shown; Apply writes only the settings you change.";
    // About the form's own width: a long reason (it quotes the file's role) wraps instead of
    // widening the window past the screen.
    wrap = " 640";
  }
  s += "ttk::label .root.t -style Title.TLabel -text Settings\npack .root.t -anchor w\n";
  // Wrapped to the window's width where that is narrower.
  s += "ttk::label .root.s -style Muted.TLabel -text " + q(subtitle) +
       "\npack .root.s -anchor w\nvarnoWrap .root.s" + wrap + "\n";

  // Keys and variable names come from the fixed table (lower-case letters, dots,
  // underscores), so they stand in the script unquoted; every value goes through q.
  std::vector<std::pair<std::string, std::string>> collected;
  std::string unchanged;
  std::string filled;
  const auto& groups = settingsGroups();
  for (size_t g = 0; g < groups.size(); ++g) {
    const std::string gp = ".root.g" + std::to_string(g);
    sectionFrame(s, gp, q(groups[g].title), 10);
    const auto& items = groups[g].items;
    for (size_t i = 0; i < items.size(); ++i) {
      const settingsItem& it = items[i];
      const std::string var = settingsVar(it.key);
      const std::string n = std::to_string(i);
      const std::string row = std::to_string(2 * i);
      auto found = values.find(it.key);
      s += "set " + var + " " + q(found == values.end() ? "" : found->second) + "\n";
      s += "ttk::label " + gp + ".k" + n + " -style Muted.TLabel -text " + q(it.label) +
           " -width 13\ngrid " + gp + ".k" + n + " -row " + row +
           " -column 0 -sticky w -pady {4 0}\n";
      if (it.kind == "choice") {
        s += "ttk::combobox " + gp + ".v" + n + " -textvariable " + var + " -values " +
             q(joinWords(it.choices, " ")) + " -state readonly -width 14\n";
        s += "grid " + gp + ".v" + n + " -row " + row + " -column 1 -sticky w -pady {4 0}\n";
      } else if (it.kind == "bool") {
        s += "ttk::checkbutton " + gp + ".v" + n + " -variable " + var +
             " -onvalue true -offvalue false\n";
        s += "grid " + gp + ".v" + n + " -row " + row + " -column 1 -sticky w -pady {4 0}\n";
      } else {
        s += "ttk::entry " + gp + ".v" + n + " -textvariable " + var + " -width 36\n";
        s += "grid " + gp + ".v" + n + " -row " + row + " -column 1 -sticky we -pady {4 0}\n";
      }
      if (!it.hint.empty()) {
        s += "ttk::label " + gp + ".h" + n + " -style Small.TLabel -text " + q(it.hint) +
             "\ngrid " + gp + ".h" + n + " -row " + std::to_string(2 * i + 1) +
             " -column 1 -sticky w\nvarnoWrap " + gp + ".h" + n + "\n";
      }
      collected.emplace_back(it.key, var);
      // Left as it stands in the form, a value stays out of Apply (the file keeps its own)
      // when the form could not show the file's values, or when it holds a line break and so
      // cannot be written as one setting.
      const std::string built = base::trim(found == values.end() ? "" : found->second);
      if (!built.empty()) filled += " " + it.key;
      if (!built.empty() && (unreadable || hasLineBreak(built))) {
        unchanged += " " + q(it.key + "=" + built);
      }
    }
    s += "grid columnconfigure " + gp + " 1 -weight 1\n";
  }

  // Values are taken inside double quotes through variable substitution, whose result Tcl
  // never evaluates again: a value holding $ or brackets is collected as it stands. Blank and
  // untrimmed ones too: varno::apply trims, so one trim decides what is blank or unchanged.
  s += "proc varnoCollect {} {\n  set out {}\n";
  for (const auto& [key, var] : collected) s += "  lappend out \"" + key + "=$" + var + "\"\n";
  // One setting a line, each a Tcl list element: varno::apply takes the text as a list, so a
  // value with blanks, braces or a line break stays one setting.
  s += "  return [join [lmap e $out {list $e}] \"\\n\"]\n}\n";

  const std::string apply =
      "varno::apply [varnoCollect] [list" + unchanged + "] [list" + filled + "]";
  buttonRow(s, {{"ok", "Apply", apply},
                {"rev", "Revert", "varno::view settings"},
                {"back", "Back", "varno::view status"}});
  // On a screen shorter than the view the groups scroll; the buttons stay in sight.
  s += "varnoScrollForm";
  for (size_t g = 0; g < groups.size(); ++g) s += " .root.g" + std::to_string(g);
  s += "\nvarnoLeastWidth .root.a\n";
  statusBar(s, "Environment overrides (VARNO_*) beat these values and are not shown here", "");
}

}  // namespace varno::panel
