// Command lines that the varno:: command handlers hand to the privileged runner.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace varno::panel {

// "config set" of every non-blank line (trimmed, one single-quoted word each), then the
// agent restart; nullopt when no line remains.
std::optional<std::string> applyScript(std::string_view lines);

// "config set" of telemetry.level=<level> as one single-quoted word, then the agent restart.
std::string consentScript(std::string_view level);

}  // namespace varno::panel
