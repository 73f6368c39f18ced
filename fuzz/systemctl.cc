// Every systemctl answer a gathering reads (is-active, is-enabled, list-unit-files, the
// update timer's last trigger), each call taking the next piece of the input as its output.
#include <fuzzer/FuzzedDataProvider.h>

#include <string>
#include <vector>

#include "config/config.h"
#include "fuzz_support.h"
#include "status/gather.h"
#include "status/test_machine.h"
#include "support.h"

using namespace varno;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const testing::TempDir stateDir;
  FuzzedDataProvider in(data, size);
  status::testing::FakeMachine machine;
  machine.m.runCmd = [&](const std::string& name,
                         const std::vector<std::string>&) -> base::Result<std::string> {
    if (name != "systemctl") return base::fail("exit status 1");
    std::string out = in.ConsumeRandomLengthString();
    if (in.ConsumeBool()) return base::fail("exit status 3");
    return out;
  };
  config::Config cfg;
  cfg.Role = "server";
  cfg.Telemetry.Level = "full";

  status::StatusReport report;
  report.Enrolled = true;
  report.Role = cfg.Role;
  report.Agent = status::gatherAgent(machine.m);
  report.Wazuh = status::gatherWazuh(machine.m);
  report.Telemetry = status::gatherTelemetry(machine.m, &cfg);
  report.Update = status::gatherUpdate(machine.m, &cfg, stateDir.path());
  fuzz::finishReport(report);
  return 0;
}
