// "last-run.json": LoadLastRun through the readFile seam, then the problems and JSON of a
// report that carries the record.
#include "status/last_run.h"

#include <string>

#include "base/time.h"
#include "fuzz_support.h"
#include "status/test_machine.h"

using namespace varno;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  status::testing::FakeMachine machine;
  machine.files["/var/lib/varno/last-run.json"] = fuzz::text(data, size);
  auto run = status::LoadLastRun(machine.m, "/var/lib/varno");
  if (!run || !*run) return 0;

  for (const status::Step& step : (*run)->Failed()) {
    fuzz::require(step.Result == "fail", "Failed gives failed steps only");
  }
  status::StatusReport report;
  report.Enrolled = true;
  report.GeneratedAt = machine.m.now();
  report.LastRun = std::move(**run);

  // The record's texts are valid UTF-8 (the JSON reader took them), and a parsed time can be
  // written: the report's JSON gives the record back.
  const status::LastRun& kept = *report.LastRun;
  const nlohmann::json written = fuzz::finishReport(report)["last_run"];
  auto at = base::parseRFC3339(written.value("at", ""));
  fuzz::require(at && *at == kept.At, "the report's JSON holds the time");
  fuzz::require(written.value("version", "") == kept.Version,
                "the report's JSON holds the version");
  const nlohmann::json& steps = written.at("steps");
  fuzz::require(kept.Steps ? steps.size() == kept.Steps->size() : steps.is_null(),
                "the report's JSON holds every step");
  for (size_t i = 0; kept.Steps && i < kept.Steps->size(); ++i) {
    const status::Step& step = (*kept.Steps)[i];
    fuzz::require(steps[i].value("name", "") == step.Name &&
                      steps[i].value("result", "") == step.Result &&
                      steps[i].value("detail", "") == step.Detail,
                  "the report's JSON holds each step's texts");
  }
  return 0;
}
