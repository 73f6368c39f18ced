// The agent's record of its last loop, "last-run.json" in its state directory.
#pragma once

#include <optional>
#include <string>

#include "base/error.h"
#include "status/machine.h"
#include "status/report.h"

namespace varno::status {

// Reads <dir>/last-run.json through the readFile seam. No file gives no record and no error;
// other read errors and JSON that does not fit the record are returned unchanged. `at` keeps
// the offset written in the file; null values and missing keys leave fields empty, and an
// absent or null step list stays absent. Any thread.
base::Result<std::optional<LastRun>> LoadLastRun(const Machine& m, const std::string& dir);

}  // namespace varno::status
