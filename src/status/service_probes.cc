// The agent service, Wazuh and package source probes: they need no configuration.
#include "base/fleet.h"
#include "base/text.h"
#include "repo/apt_conflict.h"
#include "status/gather.h"
#include "status/probe_util.h"

namespace varno::status {

AgentStatus gatherAgent(const Machine& m) {
  AgentStatus s;
  s.Active = unitActive(m, "varno-agentd");
  s.Enabled = unitEnabled(m, "varno-agentd");
  return s;
}

std::string findWazuhBin(const Machine& m) {
  if (fileExists(m, m.wazuhControlPath)) return m.wazuhControlPath;
  if (auto p = m.lookPath("wazuh-control")) return *p;
  return "";
}

bool keysNonEmpty(const Machine& m) {
  auto keys = m.readFile(m.wazuhKeysPath);
  return keys && !base::trim(*keys).empty();
}

bool isWazuhInstalled(const Machine& m) {
  auto units = m.runCmd("systemctl", {"list-unit-files", "wazuh-agent.service"});
  if (units && units->find("wazuh-agent.service") != std::string::npos) return true;

  // A refusal means /var/ossec exists but belongs to the wazuh group, not to this user.
  auto control = m.statFile(m.wazuhControlPath);
  if (!control && control.error().permissionDenied()) return true;

  auto pacman = m.runCmd("pacman", {"-Q", "wazuh-agent"});
  if (pacman && !base::trim(*pacman).empty()) return true;

  auto dpkg = m.runCmd("dpkg", {"-l", "wazuh-agent"});
  if (dpkg && dpkg->find("wazuh-agent") != std::string::npos) return true;

  return !findWazuhBin(m).empty() && keysNonEmpty(m);
}

WazuhStatus gatherWazuh(const Machine& m) {
  WazuhStatus s;
  s.Installed = isWazuhInstalled(m);
  s.Connected = s.Installed && unitActive(m, "wazuh-agent");
  return s;
}

ReposStatus gatherRepos(const Machine& m) {
  ReposStatus s;
  // The agent's own list and keyring stay where the agent puts them, whatever directory is
  // scanned.
  auto conflict = repo::DetectConflict(m.aptSourcesDir, std::string(repo::kAgentAptList),
                                       std::string(repo::kAgentAptKeyring));
  s.AptConflictPath = conflict.Path;
  s.AptConflictKeyring = conflict.Keyring;
  s.Pacman = fileContains(m, m.pacmanConfPath, "varnoarch");
  s.Npmrc = fileContains(m, m.npmrcPath, base::kNpmRegistryHost);
  s.Docker = fileContains(m, m.dockerDaemonPath, base::kContainerRegistryHost);
  return s;
}

}  // namespace varno::status
