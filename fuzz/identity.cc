// "identity.json": LoadIdentity, then the identity a gathering makes of the record and the
// report's JSON of it.
#include "telemetry/identity.h"

#include <string>

#include "fuzz_support.h"
#include "status/gather.h"
#include "status/test_machine.h"
#include "support.h"

using namespace varno;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const testing::TempDir dir;
  dir.write("identity.json", fuzz::text(data, size));
  auto record = telemetry::LoadIdentity(dir.path());
  if (!record) return 0;

  status::testing::FakeMachine machine;
  machine.host.reset();  // the recorded host name stands in
  status::StatusReport report;
  report.Enrolled = true;
  report.Identity = status::gatherIdentity(machine.m, "server", {}, dir.path());
  fuzz::require(report.Identity.Hostname == record->Host && report.Identity.Alias == record->Alias,
                "the gathered identity holds the record");

  // The record's texts are valid UTF-8 (the JSON reader took them), so the report's JSON
  // gives them back unchanged.
  const nlohmann::json written = fuzz::finishReport(report)["identity"];
  const status::Identity& id = report.Identity;
  fuzz::require(
      written.value("hostname", "") == id.Hostname && written.value("alias", "") == id.Alias &&
          written.value("owner", "") == id.Owner && written.value("tenant", "") == id.Tenant &&
          written.value("mesh_ip", "") == id.MeshIP,
      "the report's JSON holds the identity's texts");
  return 0;
}
