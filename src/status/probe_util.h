// The small vocabulary the probes share: a command that reports a word, a file that exists
// or contains a marker.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "status/machine.h"

namespace varno::status {

// The command succeeded and its standard output, trimmed, is exactly `word`.
bool reports(const Machine& m, const std::string& name, const std::vector<std::string>& args,
             std::string_view word);

// "systemctl is-active UNIT" reports "active".
bool unitActive(const Machine& m, const std::string& unit);

// "systemctl is-enabled UNIT" reports "enabled".
bool unitEnabled(const Machine& m, const std::string& unit);

// statFile gives no error.
bool fileExists(const Machine& m, const std::string& path);

// readFile succeeds and the content holds `marker` byte for byte; nothing is parsed.
bool fileContains(const Machine& m, const std::string& path, std::string_view marker);

}  // namespace varno::status
