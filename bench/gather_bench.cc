// What a gathering costs on a healthy machine: one probe command through the runner, with and
// without a deadline, and a whole gathering against the fake programs of tests/fakes.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "base/process.h"
#include "status/gather.h"
#include "status/machine.h"

namespace {

namespace fs = std::filesystem;

void BM_RunTrue(benchmark::State& state) {
  const std::optional<std::chrono::milliseconds> deadline =
      state.range(0) != 0 ? std::optional(std::chrono::milliseconds(5000)) : std::nullopt;
  for (auto _ : state) {
    auto r = varno::base::runOutputQuiet({"/bin/true"}, deadline);
    if (!r.ok()) state.SkipWithError(r.error->message.c_str());
  }
}
BENCHMARK(BM_RunTrue)
    ->ArgName("deadline")
    ->Arg(0)
    ->Arg(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

void writeFile(const fs::path& path, const std::string& content) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << content;
}

// A healthy, enrolled server whose every probe command runs: the mesh up, Wazuh installed and
// connected, the agent, the collector and the updater timer on, DNS answered from /etc/hosts.
class HealthyServer {
 public:
  HealthyServer() {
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
    ::setenv("PATH", (std::string(VARNO_FAKES_DIR) + ":" + oldPath_).c_str(), 1);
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

void BM_GatherAgainstFakes(benchmark::State& state) {
  HealthyServer server;
  for (auto _ : state) {
    const auto r = varno::status::Gather(server.m);
    if (!r.Agent.Active || !r.Wazuh.Connected || !r.Update.TimerActive || !r.DNS.Healthy)
      state.SkipWithError("the fakes did not answer as a healthy server");
  }
}
BENCHMARK(BM_GatherAgainstFakes)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
