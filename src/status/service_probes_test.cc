/*
 * Tests the service probes against FakeMachine, which answers commands, file reads and stats from
 * maps. It can mark commands as failing or give paths an errno, and it records each command line
 * it runs in calls. The call log is checked as closely as the results, because it shows the order
 * of the checks and where they stop. Repository checks use a real temporary apt directory, since
 * the conflict check is handed that directory path and does not go through the fake.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>

#include "base/fleet.h"
#include "status/gather.h"
#include "status/test_machine.h"
#include "support.h"

namespace varno::status {
namespace {

using testing::FakeMachine;
using varno::testing::TempDir;

// Commands are keyed by program and arguments joined with single spaces, the same form the fake
// matches and logs.
const std::string kUnits = "systemctl list-unit-files wazuh-agent.service";
const std::string kPacman = "pacman -Q wazuh-agent";
const std::string kDpkg = "dpkg -l wazuh-agent";
const std::string kActive = "systemctl is-active wazuh-agent";
// These are the machine's default control and keys paths, which the cases fill or make fail.
const std::string kControl = "/var/ossec/bin/wazuh-control";
const std::string kKeys = "/var/ossec/etc/client.keys";

// The evidence is checked in a fixed order: unit listing, a refused stat of the control path,
// pacman, dpkg, then control program plus keys. The first hit ends the checks, and is-active runs
// only once the agent counts as installed. Stats and file reads never appear in calls.
TEST(GatherWazuh, TakesTheFirstEvidenceInOrderAndRunsNothingAfterIt) {
  struct Case {
    const char* what;
    std::function<void(FakeMachine&)> setup;
    bool installed;
    std::vector<std::string> calls;
  } cases[] = {
      {"unit file listed",
       [](FakeMachine& f) {
         f.commands[kUnits] =
             "UNIT FILE STATE\nwazuh-agent.service enabled\n1 unit files listed.\n";
         // pacman would also answer, but the unit listing already decided, so pacman never runs.
         f.commands[kPacman] = "wazuh-agent 4.7.0-1\n";
       },
       true,
       {kUnits, kActive}},
      {"unit list without the unit, control directory refused",
       [](FakeMachine& f) {
         // The listing succeeds but lacks the unit name, so the refused stat decides.
         f.commands[kUnits] = "UNIT FILE STATE\n\n0 unit files listed.\n";
         // EACCES and EPERM both count as permission denied; ENOENT does not.
         f.errors[kControl] = EACCES;
       },
       true,
       {kUnits, kActive}},
      {"control program not permitted",
       [](FakeMachine& f) { f.errors[kControl] = EPERM; },
       true,
       {kUnits, kActive}},
      {"pacman knows the package",
       [](FakeMachine& f) {
         f.commands[kPacman] = "wazuh-agent 4.7.0-1\n";
         // dpkg has an answer too, but it is not run once pacman succeeds.
         f.commands[kDpkg] = "ii  wazuh-agent 4.7.0-1\n";
       },
       true,
       {kUnits, kPacman, kActive}},
      {"pacman prints only blanks, dpkg lists it",
       [](FakeMachine& f) {
         // Output that trims to empty is no evidence.
         f.commands[kPacman] = " \n";
         // Any dpkg output containing the package name counts, whatever state columns precede it.
         f.commands[kDpkg] = "rc  wazuh-agent 4.7.0-1 amd64 Wazuh agent\n";
       },
       true,
       {kUnits, kPacman, kDpkg, kActive}},
      {"control program and registered keys",
       [](FakeMachine& f) {
         f.files[kControl] = "#!/bin/sh\n";
         // The last resort needs both a control program and non-blank keys.
         f.files[kKeys] = "001 host any key\n";
       },
       true,
       {kUnits, kPacman, kDpkg, kActive}},
      {"control program on PATH and registered keys",
       [](FakeMachine& f) {
         // The PATH lookup is used when nothing exists at the control path.
         f.onPath["wazuh-control"] = "/usr/local/bin/wazuh-control";
         f.files[kKeys] = "001 host any key\n";
       },
       true,
       {kUnits, kPacman, kDpkg, kActive}},
      {"control program but blank keys",
       [](FakeMachine& f) {
         f.files[kControl] = "#!/bin/sh\n";
         // Keys that trim to empty do not count, so the agent is not installed.
         f.files[kKeys] = "\n \n";
       },
       false,
       {kUnits, kPacman, kDpkg}},
      {"keys but no control program",
       [](FakeMachine& f) { f.files[kKeys] = "001 host any key\n"; },
       false,
       {kUnits, kPacman, kDpkg}},
      {"control program missing (not refused)",
       [](FakeMachine& f) { f.errors[kControl] = ENOENT; },
       false,
       {kUnits, kPacman, kDpkg}},
      {"failing commands that print the name",
       [](FakeMachine& f) {
         f.commands[kUnits] = "wazuh-agent.service";
         f.commands[kDpkg] = "wazuh-agent";
         // The output names the unit and package, but both commands fail, so their output is
         // ignored.
         f.failing = {kUnits, kDpkg};
       },
       false,
       {kUnits, kPacman, kDpkg}},
      {"nothing at all", [](FakeMachine&) {}, false, {kUnits, kPacman, kDpkg}},
  };
  for (const auto& c : cases) {
    FakeMachine f;
    c.setup(f);
    WazuhStatus s = gatherWazuh(f.m);
    EXPECT_EQ(s.Installed, c.installed) << c.what;
    EXPECT_FALSE(s.Connected) << c.what;  // is-active answers nothing here
    // Every case ends after dpkg unless an earlier check hit, and runs is-active only when
    // installed.
    EXPECT_EQ(f.calls, c.calls) << c.what;
  }
}

TEST(GatherWazuh, ConnectedNeedsTheUnitActive) {
  FakeMachine f;
  f.commands[kUnits] = "wazuh-agent.service enabled\n";
  f.commands[kActive] = "active\n";
  EXPECT_TRUE(gatherWazuh(f.m).Connected);
  // Only the exact word counts; "activating" does not match "active".
  f.commands[kActive] = "activating\n";
  EXPECT_FALSE(gatherWazuh(f.m).Connected);
}

TEST(FindWazuhBin, PrefersTheControlPathThenThePath) {
  FakeMachine f;
  EXPECT_EQ(findWazuhBin(f.m), "");
  f.onPath["wazuh-control"] = "/opt/wazuh/bin/wazuh-control";
  EXPECT_EQ(findWazuhBin(f.m), "/opt/wazuh/bin/wazuh-control");
  // An empty file at the control path is enough, because only its existence is checked.
  f.files[kControl] = "";
  EXPECT_EQ(findWazuhBin(f.m), kControl);
  // With the configured path moved away from the fake file, the PATH lookup answers again.
  f.m.wazuhControlPath = "/elsewhere/wazuh-control";
  EXPECT_EQ(findWazuhBin(f.m), "/opt/wazuh/bin/wazuh-control");
}

// Each case runs is-active, then is-enabled. Only exact trimmed words count, so static, disabled
// and enabled-runtime give false, while "active" without a newline still matches.
TEST(GatherAgent, AsksActiveThenEnabled) {
  struct Case {
    const char* active;
    const char* enabled;
    bool wantActive;
    bool wantEnabled;
  } cases[] = {
      {"active\n", "enabled\n", true, true},           {"active\n", "disabled\n", true, false},
      {"inactive\n", "enabled\n", false, true},        {"active", "static\n", true, false},
      {"failed\n", "enabled-runtime\n", false, false},
  };
  for (const auto& c : cases) {
    FakeMachine f;
    f.commands["systemctl is-active varno-agentd"] = c.active;
    f.commands["systemctl is-enabled varno-agentd"] = c.enabled;
    AgentStatus s = gatherAgent(f.m);
    EXPECT_EQ(s.Active, c.wantActive) << c.active;
    EXPECT_EQ(s.Enabled, c.wantEnabled) << c.enabled;
    EXPECT_EQ(f.calls, (std::vector<std::string>{"systemctl is-active varno-agentd",
                                                 "systemctl is-enabled varno-agentd"}));
  }
  FakeMachine f;  // exit status 1 after printing the word
  f.commands["systemctl is-active varno-agentd"] = "active\n";
  f.commands["systemctl is-enabled varno-agentd"] = "enabled\n";
  // Both commands print their word but fail, and a failing command never counts.
  f.failing = {"systemctl is-active varno-agentd", "systemctl is-enabled varno-agentd"};
  AgentStatus s = gatherAgent(f.m);
  EXPECT_FALSE(s.Active);
  EXPECT_FALSE(s.Enabled);
}

TEST(GatherRepos, LooksForTheMarkersAsPlainText) {
  TempDir apt;
  FakeMachine f;
  f.m.aptSourcesDir = apt.path();
  f.m.pacmanConfPath = "/etc/pacman.conf";
  f.m.dockerDaemonPath = "/etc/docker/daemon.json";
  f.m.npmrcPath = "/home/u/.npmrc";
  // A commented-out section still contains the marker, because markers are plain substrings.
  f.files["/etc/pacman.conf"] = "#[varnoarch]\n#Server = https://example\n";
  f.files["/home/u/.npmrc"] = "registry=https://" + std::string(base::kNpmRegistryHost) + "/\n";
  // A registry mirror that does not contain the host does not count.
  f.files["/etc/docker/daemon.json"] = "{\"registry-mirrors\": [\"https://mirror.example\"]}";
  ReposStatus s = gatherRepos(f.m);
  EXPECT_TRUE(s.Pacman);
  EXPECT_TRUE(s.Npmrc);
  EXPECT_FALSE(s.Docker);
  EXPECT_EQ(s.AptConflictPath, "");
  EXPECT_EQ(s.AptConflictKeyring, "");
  // The repository checks run no commands and only read files and the apt directory.
  EXPECT_TRUE(f.calls.empty());

  // Clearing files also makes the npmrc unreadable, so Npmrc drops to false.
  f.files.clear();
  f.files["/etc/docker/daemon.json"] =
      "{\"insecure-registries\": [\"" + std::string(base::kContainerRegistryHost) + "\"]}";
  // A read error gives false, just like a missing file.
  f.errors["/etc/pacman.conf"] = EACCES;
  s = gatherRepos(f.m);
  EXPECT_FALSE(s.Pacman);
  EXPECT_FALSE(s.Npmrc);
  EXPECT_TRUE(s.Docker);
}

TEST(GatherRepos, ReportsTheConflictingAptListOfTheReplacedDirectory) {
  TempDir apt;
  std::string url(base::kAptRepoURL);
  // The agent's own list name inside a replaced directory is no longer the agent's list.
  apt.write("varnoarch.list", "deb " + url + " bookworm main\n");
  // This list names its own keyring with signed-by.
  apt.write("zz.list", "deb [signed-by=/usr/share/keyrings/z.gpg] " + url + " bookworm main\n");
  FakeMachine f;
  f.m.aptSourcesDir = apt.path();
  ReposStatus s = gatherRepos(f.m);
  // With both lists present, the one named like the agent's list is reported; its line has no
  // signed-by, so the keyring is empty.
  EXPECT_EQ(s.AptConflictPath, apt.path() + "/varnoarch.list");
  EXPECT_EQ(s.AptConflictKeyring, "");

  // Once that list is gone, the other conflicting list and its signed-by keyring are reported.
  std::filesystem::remove(apt.path() + "/varnoarch.list");
  s = gatherRepos(f.m);
  EXPECT_EQ(s.AptConflictPath, apt.path() + "/zz.list");
  EXPECT_EQ(s.AptConflictKeyring, "/usr/share/keyrings/z.gpg");
}

}  // namespace
}  // namespace varno::status
