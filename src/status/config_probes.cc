// The probes that depend on the agent's configuration: DNS, telemetry and updates.
#include <chrono>

#include "base/text.h"
#include "status/gather.h"
#include "status/probe_util.h"
#include "update/epoch.h"

namespace varno::status {

// Looks up the probe name only with a configuration, the mesh up and trust and DNS management both
// effective; otherwise Checked stays false. At least one address makes it Healthy.
DNSStatus gatherDNS(const Machine& m, const config::Config* cfg, const NebulaStatus& nebula) {
  DNSStatus s;
  if (cfg == nullptr || !nebula.Up || !cfg->TrustEnabledEffective() || !cfg->ManageDNSEffective()) {
    return s;
  }
  s.Probe = cfg->DNSProbeName();
  s.Checked = true;

  // This call waits no longer than dnsTimeout, whatever the resolver does.
  LookupContext ctx{std::chrono::steady_clock::now() +
                    std::chrono::duration_cast<std::chrono::steady_clock::duration>(m.dnsTimeout)};
  auto addrs = m.lookupHost(ctx, s.Probe);
  if (addrs && !addrs->empty()) {
    s.Healthy = true;
    return s;
  }
  // An empty address list and a resolver error both count as failures, with different messages.
  s.Error = addrs ? "no addresses" : addrs.error().message;
  // Missing systemd-resolved is only reported when a Nebula interface is configured.
  if (!cfg->NebulaIface.empty()) s.ResolvedMissing = !m.resolvedInstalled();
  return s;
}

TelemetryStatus gatherTelemetry(const Machine& m, const config::Config* cfg) {
  TelemetryStatus s;
  if (cfg == nullptr) {
    s.Level = "off";
    return s;
  }
  s.Level = cfg->TelemetryLevelEffective();
  const auto& t = cfg->Telemetry;
  // off needs no endpoint, metrics needs the Prometheus one, and any other level needs Prometheus
  // and Loki.
  if (s.Level == "off") {
    s.EndpointsSet = true;
  } else if (s.Level == "metrics") {
    s.EndpointsSet = !t.PrometheusRemoteWrite.empty();
  } else {
    s.EndpointsSet = !t.PrometheusRemoteWrite.empty() && !t.LokiPush.empty();
  }
  s.AlloyActive = unitActive(m, "varno-alloy");
  return s;
}

UpdateStatus gatherUpdate(const Machine& m, const config::Config* cfg,
                          const std::string& stateDir) {
  UpdateStatus s;
  // Defaults when there is no configuration; the effective settings replace them otherwise.
  s.Enabled = true;
  s.Channel = "stable";
  if (cfg != nullptr) {
    s.Enabled = cfg->UpdateEnabledEffective();
    s.Channel = cfg->UpdateChannel();
  }
  // Without a readable epoch, Epoch keeps its default.
  if (auto epoch = update::LoadEpoch(stateDir)) s.Epoch = *epoch;
  s.TimerActive = unitActive(m, "varno-updater.timer");
  s.TimerEnabled = unitEnabled(m, "varno-updater.timer");
  auto last = m.runCmd("systemctl",
                       {"show", "varno-updater.timer", "--property=LastTriggerUSec", "--value"});
  if (last) {
    std::string text = base::trim(*last);
    // Blank output, n/a and 0 are not trigger times and leave LastTrigger empty, as does a failed
    // command.
    if (!text.empty() && text != "n/a" && text != "0") s.LastTrigger = std::move(text);
  }
  return s;
}

}  // namespace varno::status
