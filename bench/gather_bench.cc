// What a gathering costs on a healthy machine: one probe command through the runner, with and
// without a deadline, and a whole gathering, against the fake programs of tests/fakes and
// against stand-ins that only answer.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "base/process.h"
#include "status/gather.h"
#include "status/machine.h"

namespace {

namespace fs = std::filesystem;

// Other work on the machine only ever adds time, so the fastest of several repetitions is the
// steadiest figure to compare.
double fastest(const std::vector<double>& times) {
  return *std::min_element(times.begin(), times.end());
}

// Each benchmark here runs with its one flag off and on, timed on the wall clock: the work is
// done in child processes, which the thread's own CPU time does not see.
void offAndOn(benchmark::internal::Benchmark* b) {
  b->Arg(0)
      ->Arg(1)
      ->UseRealTime()
      ->ComputeStatistics("min", fastest)
      ->Unit(benchmark::kMillisecond);
}

void BM_RunTrue(benchmark::State& state) {
  const std::optional<std::chrono::milliseconds> deadline =
      state.range(0) != 0 ? std::optional(std::chrono::milliseconds(5000)) : std::nullopt;
  for (auto _ : state) {
    auto r = varno::base::runOutputQuiet({"/bin/true"}, deadline);
    if (!r.ok()) state.SkipWithError(r.error->message.c_str());
  }
}
BENCHMARK(BM_RunTrue)->ArgName("deadline")->Apply(offAndOn);

void writeFile(const fs::path& path, const std::string& content) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << content;
}

// A healthy, enrolled server whose every probe command runs: the mesh up, Wazuh installed and
// connected, the agent, the collector and the updater timer on, DNS answered from /etc/hosts.
// Its programs are the fakes of tests/fakes, or, with `standIns`, scripts that only print the
// answer: the fakes' own bookkeeping costs far more than the runner, and hides it.
class HealthyServer {
 public:
  explicit HealthyServer(bool standIns) {
    char tmpl[] = "/tmp/varno-bench-XXXXXX";
    root_ = ::mkdtemp(tmpl);
    const fs::path units = root_ / "systemctl";
    writeFile(units / "varno-agentd.active", "active\n");
    writeFile(units / "varno-agentd.enabled", "enabled\n");
    writeFile(units / "varno-alloy.active", "active\n");
    writeFile(units / "wazuh-agent.service.unit-file", "");
    writeFile(units / "wazuh-agent.active", "active\n");
    writeFile(units / "varno-updater.timer.active", "active\n");
    writeFile(units / "varno-updater.timer.enabled", "enabled\n");
    writeFile(units / "varno-updater.timer.LastTriggerUSec", "Sun 2025-12-14 06:00:01 UTC\n");
    writeFile(root_ / "bin/systemctl",
              "#!/bin/sh\n"
              "case $1 in\n"
              "is-active) echo active ;;\n"
              "is-enabled) echo enabled ;;\n"
              "list-unit-files) echo \"$2 enabled enabled\" ;;\n"
              "show) echo 'Sun 2025-12-14 06:00:01 UTC' ;;\n"
              "esac\n");
    writeFile(root_ / "bin/ip",
              "#!/bin/sh\nprintf '7: %s: <POINTOPOINT,UP,LOWER_UP> mtu 1300\\n' \"$3\"\n");
    for (const char* program : {"systemctl", "ip"})
      fs::permissions(root_ / "bin" / program, fs::perms::owner_all);
    writeFile(root_ / "varno.yaml",
              "role: server\n"
              "nebula_iface: nebula0\n"
              "telemetry:\n"
              "  level: metrics\n"
              "  prometheus_remote_write: https://metrics.example/api/v1/write\n"
              "trust:\n"
              "  enabled: true\n"
              "  manage_dns: true\n"
              "  dns_probe: localhost\n");
    fs::create_directories(root_ / "tls");
    fs::create_directories(root_ / "state");

    const char* path = std::getenv("PATH");
    oldPath_ = path != nullptr ? path : "";
    const std::string programs = standIns ? (root_ / "bin").string() : VARNO_FAKES_DIR;
    ::setenv("PATH", (programs + ":" + oldPath_).c_str(), 1);
    ::setenv("VARNO_FAKE_SYSTEMCTL_STATE", units.c_str(), 1);
    ::setenv("VARNO_FAKE_IP_UP", "nebula0", 1);
    ::unsetenv("VARNO_FAKE_LOG");

    m.configPath = root_ / "varno.yaml";
    m.tlsDir = root_ / "tls";
    m.stateDir = root_ / "state";
    m.machineIDPath = root_ / "machine-id";
    m.aptSourcesDir = root_ / "apt";
  }
  ~HealthyServer() {
    ::setenv("PATH", oldPath_.c_str(), 1);
    ::unsetenv("VARNO_FAKE_SYSTEMCTL_STATE");
    ::unsetenv("VARNO_FAKE_IP_UP");
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  HealthyServer(const HealthyServer&) = delete;
  HealthyServer& operator=(const HealthyServer&) = delete;

  varno::status::Machine m;

 private:
  fs::path root_;
  std::string oldPath_;
};

void BM_Gather(benchmark::State& state) {
  HealthyServer server(state.range(0) != 0);
  for (auto _ : state) {
    const auto r = varno::status::Gather(server.m);
    if (!r.Agent.Active || !r.Wazuh.Connected || !r.Update.TimerActive || !r.DNS.Healthy)
      state.SkipWithError("the programs did not answer as on a healthy server");
  }
}
BENCHMARK(BM_Gather)->ArgName("stand_ins")->Apply(offAndOn);

}  // namespace
