#include <string>

#include "base/text.h"
#include "status/json_writer.h"
#include "status/report.h"

namespace varno::status {

namespace {

void writeIdentity(JSONWriter& w, const Identity& id) {
  w.beginObject();
  w.key("hostname");
  w.string(id.Hostname);
  w.stringOmitEmpty("alias", id.Alias);
  w.key("display_name");
  w.string(id.DisplayName);
  w.stringOmitEmpty("machine_id", id.MachineID);
  w.stringOmitEmpty("role", id.Role);
  w.stringOmitEmpty("owner", id.Owner);
  w.stringOmitEmpty("tenant", id.Tenant);
  w.key("version");
  w.string(id.Version);
  w.stringOmitEmpty("mesh_ip", id.MeshIP);
  w.endObject();
}

void writeNebula(JSONWriter& w, const NebulaStatus& n) {
  w.beginObject();
  w.key("up");
  w.boolean(n.Up);
  w.key("interface");
  w.string(n.Interface);
  w.stringOmitEmpty("ip", n.IP);
  w.stringOmitEmpty("service", n.Service);
  w.endObject();
}

void writeDNS(JSONWriter& w, const DNSStatus& d) {
  w.beginObject();
  w.stringOmitEmpty("probe", d.Probe);
  w.key("checked");
  w.boolean(d.Checked);
  w.key("healthy");
  w.boolean(d.Healthy);
  w.stringOmitEmpty("error", d.Error);
  w.booleanOmitFalse("resolved_missing", d.ResolvedMissing);
  w.endObject();
}

void writeCert(JSONWriter& w, const CertInfo& c) {
  w.beginObject();
  w.key("valid");
  w.boolean(c.Valid);
  w.booleanOmitFalse("absent", c.Absent);
  w.key("days_remaining");
  w.integer(c.DaysRemaining);
  w.stringOmitEmpty("not_after", c.NotAfter);
  w.endObject();
}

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
  w.key("installed");
  w.boolean(s.Installed);
  w.key("connected");
  w.boolean(s.Connected);
  w.endObject();
}

void writeAgent(JSONWriter& w, const AgentStatus& a) {
  w.beginObject();
  w.key("active");
  w.boolean(a.Active);
  w.key("enabled");
  w.boolean(a.Enabled);
  w.endObject();
}

void writeRepos(JSONWriter& w, const ReposStatus& r) {
  w.beginObject();
  w.key("pacman_varnoarch");
  w.boolean(r.Pacman);
  w.key("npmrc_varno");
  w.boolean(r.Npmrc);
  w.key("docker_daemon");
  w.boolean(r.Docker);
  w.stringOmitEmpty("apt_conflict_path", r.AptConflictPath);
  w.stringOmitEmpty("apt_conflict_keyring", r.AptConflictKeyring);
  w.endObject();
}

void writeTelemetry(JSONWriter& w, const TelemetryStatus& t) {
  w.beginObject();
  w.key("level");
  w.string(t.Level);
  w.key("endpoints_set");
  w.boolean(t.EndpointsSet);
  w.key("alloy_active");
  w.boolean(t.AlloyActive);
  w.endObject();
}

void writeUpdate(JSONWriter& w, const UpdateStatus& u) {
  w.beginObject();
  w.key("enabled");
  w.boolean(u.Enabled);
  w.key("channel");
  w.string(u.Channel);
  w.integerOmitZero("epoch", u.Epoch);
  w.key("timer_active");
  w.boolean(u.TimerActive);
  w.key("timer_enabled");
  w.boolean(u.TimerEnabled);
  w.stringOmitEmpty("last_trigger", u.LastTrigger);
  w.endObject();
}

void writeLastRun(JSONWriter& w, const LastRun& r) {
  w.beginObject();
  w.key("at");
  w.time(r.At);
  w.key("version");
  w.string(r.Version);
  w.key("steps");
  if (!r.Steps) {
    w.null();
  } else {
    w.beginArray();
    for (const Step& s : *r.Steps) {
      w.beginObject();
      w.key("name");
      w.string(s.Name);
      w.key("result");
      w.string(s.Result);
      w.stringOmitEmpty("detail", s.Detail);
      w.endObject();
    }
    w.endArray();
  }
  w.endObject();
}

void writeProblem(JSONWriter& w, const Problem& p) {
  w.beginObject();
  w.key("severity");
  w.string(p.Severity);
  w.key("code");
  w.string(p.Code);
  w.key("title");
  w.string(p.Title);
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
  w.time(GeneratedAt);
  w.key("enrolled");
  w.boolean(Enrolled);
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
  if (LastRun) {
    w.key("last_run");
    writeLastRun(w, *LastRun);
  }
  w.key("problems");
  w.beginArray();
  for (const Problem& p : Problems) writeProblem(w, p);
  w.endArray();
  w.endObject();

  if (w.error()) {
    return "{\"error\":" +
           base::quoteLiteral("status: cannot encode report: " + w.error()->message) + "}";
  }
  return w.text();
}

}  // namespace varno::status
