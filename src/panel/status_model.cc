/*
 * Turns one status report into the text of the status view: a header title and subtitle, and four
 * boxes of key, value and state rows. Each row helper checks its conditions in order and returns
 * at the first match, so earlier checks override later ones. The certificate and Wazuh rows read
 * the report's own Role, never Identity.Role. Expiry dates keep the time stamp's own offset, while
 * last-run times are converted to the local zone.
 */
#include "panel/status_model.h"

#include <cstdio>
#include <utility>

#include "base/time.h"
#include "wazuh/role.h"

namespace varno::panel {

namespace {

// Separator between subtitle parts, and after day counts and run times.
constexpr std::string_view kDot = "  \u00b7  ";
constexpr int64_t kDefaultRenewDays = 30;

std::string isoDate(const base::Civil& c) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%04lld-%02d-%02d", static_cast<long long>(c.year), c.month,
                c.day);
  return buf;
}

row networkMesh(const status::NebulaStatus& n) {
  if (n.Up) return {"Mesh", "up on " + n.Interface, "ok"};
  return {"Mesh", "down", "fail"};
}

row networkDNS(const status::DNSStatus& d) {
  if (!d.Checked) return {"DNS", "not checked", "info"};
  if (d.Healthy) return {"DNS", d.Probe + " resolves", "ok"};
  return {"DNS", d.Probe + " does not resolve", "warn"};
}

row telemetryRow(const status::TelemetryStatus& t) {
  // Levels compare exactly, so "Off" is not treated as off and is checked like any other level.
  if (t.Level.empty() || t.Level == "off") return {"Telemetry", "off", "info"};
  if (!t.EndpointsSet) return {"Telemetry", t.Level + ", no endpoint configured", "warn"};
  if (t.AlloyActive) return {"Telemetry", telemetryWords(t.Level), "ok"};
  return {"Telemetry", t.Level + ", not running yet", "warn"};
}

// An empty role reads as laptop, and the plural is the role plus "s", for example "not on devs
// yet".
row wazuhRow(const std::string& role, const status::WazuhStatus& w) {
  if (!wazuh::RoleHasWazuh(role)) {
    return {"Wazuh", "not on " + roleOr(role) + "s yet", "info"};
  }
  if (w.Installed && w.Connected) return {"Wazuh", "agent running", "ok"};
  if (w.Installed) return {"Wazuh", "installed, not running", "warn"};
  return {"Wazuh", "not installed", "warn"};
}

row serviceRow(const status::AgentStatus& a) {
  if (a.Active && a.Enabled) return {"Service", "running, starts at boot", "ok"};
  if (a.Active) return {"Service", "running, not enabled at boot", "warn"};
  return {"Service", "not running", "fail"};
}

row updatesRow(const status::UpdateStatus& u) {
  if (!u.Enabled) return {"Updates", "disabled", "info"};
  if (u.TimerActive) return {"Updates", u.Channel + " channel, timer on", "info"};
  return {"Updates", u.Channel + " channel, timer off", "warn"};
}

// Names the configured repositories in a fixed order, comma-separated; the state is always info.
row reposRow(const status::ReposStatus& r) {
  std::string words;
  auto add = [&](bool set, std::string_view word) {
    if (!set) return;
    if (!words.empty()) words += ", ";
    words += word;
  };
  add(r.Pacman, "pacman");
  add(r.Npmrc, "npm");
  add(r.Docker, "docker");
  if (words.empty()) return {"Repos", "none configured", "info"};
  return {"Repos", words + " configured", "info"};
}

}  // namespace

// The title is the display name, else the host name, else "This machine". The host name is
// appended when an alias is set and differs from it exactly: display "PC-17", host "pc-17", alias
// "PC-17" gives "PC-17  (pc-17)".
HeaderWords header(const status::StatusReport& r) {
  const status::Identity& id = r.Identity;
  HeaderWords h;
  h.Title = !id.DisplayName.empty() ? id.DisplayName
            : !id.Hostname.empty()  ? id.Hostname
                                    : "This machine";
  if (!id.Alias.empty() && !id.Hostname.empty() && id.Alias != id.Hostname) {
    h.Title += "  (" + id.Hostname + ")";
  }
  auto add = [&](const std::string& part) {
    if (!h.Subtitle.empty()) h.Subtitle += kDot;
    h.Subtitle += part;
  };
  if (!id.Role.empty()) add(id.Role);
  if (!id.Owner.empty()) add(id.Owner);
  if (!id.Version.empty()) add("agent " + id.Version);
  return h;
}

// Only the host certificate can be excused for laptops, and only when the report's Role is exactly
// "laptop". The last-run row is added only when the report carries one.
std::vector<section> sections(const status::StatusReport& r) {
  std::vector<section> out;
  out.push_back({"Network", "network", {networkMesh(r.Nebula), networkDNS(r.DNS)}});
  out.push_back({"Certificates",
                 "certificate",
                 {certRow("Client", r.Certs.Client, false, r.RenewDays),
                  certRow("Host", r.Certs.Host, r.Role == "laptop", r.RenewDays)}});
  out.push_back(
      {"Monitoring", "monitoring", {telemetryRow(r.Telemetry), wazuhRow(r.Role, r.Wazuh)}});
  section agent{"Agent", "agent", {serviceRow(r.Agent), updatesRow(r.Update), reposRow(r.Repos)}};
  if (r.LastRun) {
    agent.Rows.push_back({"Last run", lastRunWords(*r.LastRun), lastRunState(*r.LastRun)});
  }
  out.push_back(std::move(agent));
  return out;
}

// Absent is checked before Valid, so an absent certificate reads "missing" even when marked valid.
// The comparison is inclusive: with a 30-day window, 30 days left warns and 31 is ok. The date is
// appended only when NotAfter parses as RFC 3339.
row certRow(std::string key, const status::CertInfo& c, bool laptop, int64_t renewDays) {
  if (c.Absent && laptop) return {std::move(key), "not issued to laptops", "info"};
  if (c.Absent) return {std::move(key), "missing", "fail"};
  if (!c.Valid) return {std::move(key), "expired", "fail"};
  std::string value = std::to_string(c.DaysRemaining) + " days left";
  const int64_t window = renewDays > 0 ? renewDays : kDefaultRenewDays;
  if (!c.NotAfter.empty()) {
    if (auto t = base::parseRFC3339(c.NotAfter)) {
      value += kDot;
      value += isoDate(base::civil(*t));
    }
  }
  return {std::move(key), std::move(value), c.DaysRemaining <= window ? "warn" : "ok"};
}

// Seconds are dropped, not rounded, so 09:07:59.999 shows as 09:07. Failed steps are listed in
// their order, repeats included.
std::string lastRunWords(const status::LastRun& lr) {
  const base::Civil c = base::civil(base::toLocal(lr.At));
  char time[64];
  std::snprintf(time, sizeof time, "%s %02d:%02d", isoDate(c).c_str(), c.hour, c.minute);
  std::string names;
  for (const status::Step& s : lr.Failed()) {
    if (!names.empty()) names += ", ";
    names += s.Name;
  }
  std::string out = time;
  out += kDot;
  if (names.empty()) return out + "all steps ok";
  return out + "failed: " + names;
}

// Reads the same Failed() list as lastRunWords, so the words and the state always agree.
std::string lastRunState(const status::LastRun& lr) { return lr.Failed().empty() ? "ok" : "warn"; }

// Only exact level names get words; any other level is shown as given.
std::string telemetryWords(std::string_view level) {
  if (level == "metrics") return "metrics only, no logs";
  if (level == "system") return "metrics and system logs";
  if (level == "full") return "metrics and all logs";
  return std::string(level);
}

std::string roleOr(std::string_view role) { return role.empty() ? "laptop" : std::string(role); }

}  // namespace varno::panel
