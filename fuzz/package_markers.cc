// The package-source markers ("/etc/pacman.conf", "~/.npmrc", the docker daemon
// configuration) and the Wazuh evidence from pacman, dpkg and client.keys.
#include <fuzzer/FuzzedDataProvider.h>

#include <string>

#include "fuzz_support.h"
#include "status/gather.h"
#include "status/test_machine.h"
#include "support.h"

using namespace varno;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Nothing is ever written into this directory. Pointing aptSourcesDir at it keeps gatherRepos
  // from finding apt lists, so only the markers vary.
  static const testing::TempDir noAptLists;
  FuzzedDataProvider in(data, size);
  status::testing::FakeMachine machine;
  status::Machine& m = machine.m;
  m.aptSourcesDir = noAptLists.path();
  // The Wazuh control file exists, empty, on half the inputs; only its presence varies.
  if (in.ConsumeBool()) machine.files[m.wazuhControlPath] = "";
  for (const std::string* path :
       {&m.pacmanConfPath, &m.npmrcPath, &m.dockerDaemonPath, &m.wazuhKeysPath}) {
    machine.files[*path] = in.ConsumeRandomLengthString();
  }
  machine.commands["pacman -Q wazuh-agent"] = in.ConsumeRandomLengthString();
  // dpkg's output takes every byte left, so the input's tail always lands there.
  machine.commands["dpkg -l wazuh-agent"] = in.ConsumeRemainingBytesAsString();

  status::StatusReport report;
  report.Enrolled = true;
  report.Role = "server";
  report.Repos = status::gatherRepos(m);
  report.Wazuh = status::gatherWazuh(m);
  fuzz::finishReport(report);
  return 0;
}
