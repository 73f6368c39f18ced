/*
 * Serializes a StatusReport to compact JSON through a single JSONWriter. JSON() writes each
 * top-level key itself and calls one helper per nested record; each helper writes only the value,
 * opening and closing its own object. Member order follows the call order exactly, and the tests
 * compare it byte for byte. Omittable members go through the OmitEmpty, OmitFalse and OmitZero
 * calls, while every record and the problems array are always written. The writer's error state is
 * checked only once, after everything is written.
 */
#include <string>

#include "base/text.h"
#include "status/json_writer.h"
#include "status/report.h"

namespace varno::status {

namespace {

// Hostname, display name and version are written even when empty; the other identity strings
// disappear when empty.
void writeIdentity(JSONWriter& w, const Identity& id) {
  w.beginObject();
  w.member("hostname", id.Hostname);
  w.stringOmitEmpty("alias", id.Alias);
  w.member("display_name", id.DisplayName);
  w.stringOmitEmpty("machine_id", id.MachineID);
  w.stringOmitEmpty("role", id.Role);
  w.stringOmitEmpty("owner", id.Owner);
  w.stringOmitEmpty("tenant", id.Tenant);
  w.member("version", id.Version);
  w.stringOmitEmpty("mesh_ip", id.MeshIP);
  w.endObject();
}

void writeNebula(JSONWriter& w, const NebulaStatus& n) {
  w.beginObject();
  w.member("up", n.Up);
  w.member("interface", n.Interface);
  w.stringOmitEmpty("ip", n.IP);
  w.stringOmitEmpty("service", n.Service);
  w.endObject();
}

void writeDNS(JSONWriter& w, const DNSStatus& d) {
  w.beginObject();
  w.stringOmitEmpty("probe", d.Probe);
  w.member("checked", d.Checked);
  w.member("healthy", d.Healthy);
  w.stringOmitEmpty("error", d.Error);
  w.booleanOmitFalse("resolved_missing", d.ResolvedMissing);
  w.endObject();
}

// valid and days_remaining always appear but absent only when true, so an unreadable certificate
// (absent) reads differently from one that was read but not parsed.
void writeCert(JSONWriter& w, const CertInfo& c) {
  w.beginObject();
  w.member("valid", c.Valid);
  w.booleanOmitFalse("absent", c.Absent);
  w.member("days_remaining", c.DaysRemaining);
  w.stringOmitEmpty("not_after", c.NotAfter);
  w.endObject();
}

// The keys are written here because writeCert writes a bare object value.
void writeCerts(JSONWriter& w, const CertStatus& c) {
  w.beginObject();
  w.key("client");
  writeCert(w, c.Client);
  w.key("host");
  writeCert(w, c.Host);
  w.endObject();
}

void writeWazuh(JSONWriter& w, const WazuhStatus& s) {
  w.beginObject();
  w.member("installed", s.Installed);
  w.member("connected", s.Connected);
  w.endObject();
}

void writeAgent(JSONWriter& w, const AgentStatus& a) {
  w.beginObject();
  w.member("active", a.Active);
  w.member("enabled", a.Enabled);
  w.endObject();
}

void writeRepos(JSONWriter& w, const ReposStatus& r) {
  w.beginObject();
  w.member("pacman_varnoarch", r.Pacman);
  w.member("npmrc_varno", r.Npmrc);
  w.member("docker_daemon", r.Docker);
  w.stringOmitEmpty("apt_conflict_path", r.AptConflictPath);
  w.stringOmitEmpty("apt_conflict_keyring", r.AptConflictKeyring);
  w.endObject();
}

void writeTelemetry(JSONWriter& w, const TelemetryStatus& t) {
  w.beginObject();
  w.member("level", t.Level);
  w.member("endpoints_set", t.EndpointsSet);
  w.member("alloy_active", t.AlloyActive);
  w.endObject();
}

void writeUpdate(JSONWriter& w, const UpdateStatus& u) {
  w.beginObject();
  w.member("enabled", u.Enabled);
  w.member("channel", u.Channel);
  // Only zero is left out; a negative epoch would still be written.
  w.integerOmitZero("epoch", u.Epoch);
  w.member("timer_active", u.TimerActive);
  w.member("timer_enabled", u.TimerEnabled);
  w.stringOmitEmpty("last_trigger", u.LastTrigger);
  w.endObject();
}

void writeLastRun(JSONWriter& w, const LastRun& r) {
  w.beginObject();
  w.key("at");
  // Encoding this time stamp can fail, and a failure here also turns the whole report into the
  // error object.
  w.time(r.At);
  w.member("version", r.Version);
  w.key("steps");
  // A missing step list is written as null and an empty one as [], so the two states stay
  // distinguishable.
  if (!r.Steps) {
    w.null();
  } else {
    w.beginArray();
    for (const Step& s : *r.Steps) {
      w.beginObject();
      w.member("name", s.Name);
      w.member("result", s.Result);
      // A step with no detail has just name and result.
      w.stringOmitEmpty("detail", s.Detail);
      w.endObject();
    }
    w.endArray();
  }
  w.endObject();
}

void writeProblem(JSONWriter& w, const Problem& p) {
  w.beginObject();
  w.member("severity", p.Severity);
  w.member("code", p.Code);
  w.member("title", p.Title);
  w.stringOmitEmpty("detail", p.Detail);
  w.stringOmitEmpty("action", p.Action);
  w.stringOmitEmpty("action_id", p.ActionID);
  w.stringOmitEmpty("command", p.Command);
  w.endObject();
}

}  // namespace

std::string StatusReport::JSON() const {
  JSONWriter w;
  w.beginObject();
  w.stringOmitEmpty("role", Role);
  w.integerOmitZero("renew_days", RenewDays);
  w.key("generated_at");
  // generated_at is the only top-level time stamp and can put the writer into its error state.
  w.time(GeneratedAt);
  w.member("enrolled", Enrolled);
  w.key("identity");
  writeIdentity(w, Identity);
  w.key("nebula");
  writeNebula(w, Nebula);
  w.key("dns");
  writeDNS(w, DNS);
  w.key("certs");
  writeCerts(w, Certs);
  w.key("wazuh");
  writeWazuh(w, Wazuh);
  w.key("agent");
  writeAgent(w, Agent);
  w.key("repos");
  writeRepos(w, Repos);
  w.key("telemetry");
  writeTelemetry(w, Telemetry);
  w.key("update");
  writeUpdate(w, Update);
  // With no last run the key is left out entirely, not written as null, unlike steps.
  if (LastRun) {
    w.key("last_run");
    writeLastRun(w, *LastRun);
  }
  w.key("problems");
  // problems is always present, as [] when the list is empty.
  w.beginArray();
  for (const Problem& p : Problems) writeProblem(w, p);
  w.endArray();
  w.endObject();

  // Any error discards the partial text; quoting the message with base::quoteLiteral keeps the
  // fallback a valid one-member object.
  if (w.error()) {
    return "{\"error\":" +
           base::quoteLiteral("status: cannot encode report: " + w.error()->message) + "}";
  }
  return w.text();
}

}  // namespace varno::status
