// Command lines that the varno:: command handlers hand to the privileged runner.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varno::panel {

// What Apply does with the settings the form hands over.
struct ApplyPlan {
  // "config set" of the settings, then the agent restart; nullopt when nothing runs.
  std::optional<std::string> script;
  // When nothing runs, the status-bar text that says why ("" shows nothing).
  std::string note;
};

// `settings` are key=value texts; key and value are each trimmed, and the setting is written
// as one single-quoted word. One with a blank value (a blank text when it has no "=") is
// skipped, unless its key is among `filled`: then the whole Apply stops and the note names
// it. A setting whose key and trimmed value equal an entry of `unchanged` is left out
// (nothing runs when that leaves none, and the note says so). A setting left that holds a
// line break stops the whole Apply, and the note names it.
ApplyPlan applyPlan(const std::vector<std::string>& settings,
                    const std::vector<std::string>& unchanged,
                    const std::vector<std::string>& filled);

// "config set" of telemetry.level=<level> as one single-quoted word, then the agent restart.
std::string consentScript(std::string_view level);

}  // namespace varno::panel
