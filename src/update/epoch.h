// The update epoch that the agent's updater records, and the agent's own package names.
#pragma once

#include <cstdint>
#include <set>
#include <string>

#include "base/error.h"

namespace varno::update {

// Reads <stateDir>/update-epoch: one signed 64-bit decimal with optional white space around
// it. A missing or blank file gives 0 and no error; any other read failure is returned
// unchanged; a text that is no such number (or out of range) gives an "update:" parse error.
// Any thread.
base::Result<std::int64_t> LoadEpoch(const std::string& stateDir);

// The package names the agent ships: "varno", "varno-agentd", "varno-updater", "nebula",
// "nebula-cert". Built on first use and never changed afterwards.
const std::set<std::string, std::less<>>& managedPackages();

}  // namespace varno::update
