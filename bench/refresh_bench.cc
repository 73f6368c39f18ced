// The work a refresh cycle does on every report besides gathering it: the diagnosis and the
// stable JSON that decides whether the window is redrawn.
#include <benchmark/benchmark.h>

#include "panel/panel.h"
#include "status/diagnose.h"
#include "status/report.h"

namespace {

using varno::status::StatusReport;

// Builds a report with trouble in most sections at once, so Diagnose and stableJSON take their
// longer paths rather than a quiet report's.
StatusReport troubledReport(int steps) {
  StatusReport r;
  r.Role = "server";
  r.RenewDays = 30;
  r.GeneratedAt = varno::base::fromCivil(2026, 12, 14, 9, 30, 0, 0, 3600);
  r.Enrolled = true;
  r.Identity = {"web-03",          "Build box", "Build box", "4f1c9a2be07d4e5f", "server",
                "ops@example.org", "acme",      "0.9.5",     "10.42.0.17"};
  r.Nebula = {false, "", "", "nebula-varno0.service"};
  r.DNS = {"varno.internal", true, false, "lookup varno.internal: timed out", true};
  r.Certs.Client = {true, false, 74, "2027-02-26T09:30:00Z"};
  r.Certs.Host = {true, false, 5, "2026-12-19T09:30:00Z"};
  r.Wazuh = {true, false};
  r.Agent = {false, true};
  r.Repos = {true, true, false, "/etc/apt/sources.list.d/old varno.list",
             "/usr/share/keyrings/x.gpg"};
  r.Telemetry = {"full", false, false};
  r.Update = {true, "stable", 42, false, true, "Mon 2026-12-14 03:00:00 CET"};
  varno::status::LastRun run;
  run.At = varno::base::fromCivil(2026, 12, 13, 9, 0, 0, 0, 3600);
  run.Version = "0.9.5";
  run.Steps.emplace();
  // A step fails when its index divides by 3, starting at 0: with 5 steps, steps 0 and 3 fail. The
  // step count therefore scales both the failed list and the JSON's size.
  for (int i = 0; i < steps; ++i) {
    run.Steps->push_back(
        {std::string("step").append(std::to_string(i)), i % 3 ? "ok" : "fail", "<detail & more>"});
  }
  r.LastRun = run;
  // Problems are filled in here so that stableJSON measures a report as a refresh would hold it,
  // with its diagnosis already set.
  r.Problems = varno::status::Diagnose(r);
  return r;
}

void BM_Diagnose(benchmark::State& state) {
  // The report is built outside the timed loop, so only Diagnose is measured. DoNotOptimize keeps
  // its result from being thrown away unused.
  const StatusReport r = troubledReport(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(varno::status::Diagnose(r));
}
// 5 and 100 steps show how the cost grows with the last run's length.
BENCHMARK(BM_Diagnose)->Arg(5)->Arg(100);

void BM_StableJSON(benchmark::State& state) {
  const StatusReport r = troubledReport(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(varno::panel::stableJSON(r));
}
BENCHMARK(BM_StableJSON)->Arg(5)->Arg(100);

}  // namespace
