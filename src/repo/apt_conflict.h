// Finds an apt list entry that competes with the agent's own repository entry.
#pragma once

#include <string>
#include <string_view>

namespace varno::repo {

// The agent's own list file and the keyring its entries are signed by.
inline constexpr std::string_view kAgentAptList = "/etc/apt/sources.list.d/varnoarch.list";
inline constexpr std::string_view kAgentAptKeyring = "/etc/apt/keyrings/varnoarch.asc";
// The suite of the agent's entries.
inline constexpr std::string_view kAgentAptSuite = "bookworm";

struct AptConflict {
  std::string Path;     // the list file holding the conflicting entry; empty when none
  std::string Keyring;  // that entry's signed-by keyring; empty when none or no conflict
  bool Found = false;
};

// Scans the "*.list" files of `dir` in name order (skipping `ownList`) for the first entry
// of the agent's repository and suite whose keyring is not `ownKeyring`. Unreadable
// directories and files count as empty; never fails. Any thread.
AptConflict DetectConflict(const std::string& dir, const std::string& ownList,
                           const std::string& ownKeyring);

// One-line "deb" entry as far as the scan reads it; all texts empty when IsEntry is false.
struct DebLine {
  std::string SignedBy;
  std::string URI;
  std::string Suite;
  bool IsEntry = false;
};

// Internal to the scan; declared here so that its rules can be tested on their own.
DebLine parseDebLine(std::string_view line);

}  // namespace varno::repo
