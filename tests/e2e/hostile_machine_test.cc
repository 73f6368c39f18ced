// The real panel on a machine left in a hostile or odd state by the desktop user or a broken
// package: it must neither run what it should not, nor hang, nor stop following the machine.
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "e2e_test_base.h"

namespace varno::testing {
namespace {

using namespace std::chrono_literals;

class HostileMachine : public E2ETest {};

// An empty and a relative element of PATH name the working directory, which the desktop user
// (or a download) fills: the programs planted there and below it must never run.
TEST_F(HostileMachine, NeverRunsAProgramFromTheWorkingDirectory) {
  MachineShape shape;
  shape.agentActive = false;  // a fix that goes through the privilege prompt
  writeMachine(m, shape);
  const std::string planted = m.workDir() + "/planted.log";
  for (const std::string dir : {"desk/", "desk/bin/"}) {
    for (const std::string name : {"systemctl", "pacman", "pkexec", "wl-copy"}) {
      const std::string path =
          m.writeWork(dir + name, "#!/bin/sh\necho \"$0 $*\" >>'" + planted + "'\n");
      ::chmod(path.c_str(), 0755);
    }
  }
  m.workingDir = m.workDir() + "/desk";
  ASSERT_NO_FATAL_FAILURE(start(".root.p.f0.b", {{"PATH", ":bin:" + std::string(VARNO_FAKES_DIR) +
                                                              ":/usr/local/bin:/usr/bin:/bin:"}}));
  PanelProcess& p = panel();

  // Copying the mesh address and the agent's fix both reach the fakes on PATH.
  p.send(".root.h.ip.c invoke");
  EXPECT_TRUE(eventually([&] { return m.callsOf("wl-copy").size() == 1; }))
      << "the clipboard tool on PATH never ran";
  p.send(".root.p.f0.b invoke");
  EXPECT_TRUE(eventually([&] { return m.callsOf("pkexec").size() == 1; }))
      << "the prompt on PATH never ran";

  EXPECT_FALSE(m.callsOf("systemctl").empty());
  EXPECT_FALSE(m.callsOf("pacman").empty());
  ASSERT_EQ(m.callsOf("wl-copy").size(), 1u);
  EXPECT_EQ(m.callsOf("wl-copy")[0].input, "10.42.7.19");
  ASSERT_EQ(m.callsOf("pkexec").size(), 1u);
  EXPECT_EQ(m.callsOf("pkexec")[0].argv.at(1), "sh");
  EXPECT_FALSE(std::filesystem::exists(planted)) << readFile(planted);
}

}  // namespace
}  // namespace varno::testing
