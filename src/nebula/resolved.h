// Whether systemd-resolved, through which the agent routes the fleet's names, is installed.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace varno::nebula {

// Places where the systemd-resolved executable is looked for, in order. Tests replace it;
// the program never does, so readers on any thread need no lock.
extern std::function<std::vector<std::string>()> resolvedPaths;

// True when any path of resolvedPaths() exists. Never fails. Any thread.
bool ResolvedInstalled();

// True when stat (following links) succeeds; a dangling link or a refused look-up is absent.
bool fileExists(const std::string& path);

}  // namespace varno::nebula
