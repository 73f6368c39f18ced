// Whole-file reading.
#pragma once

#include <string>

#include "base/error.h"

namespace varno::base {

// Reads the whole file; the error carries the errno (ENOENT for a missing file,
// EISDIR for a directory).
Result<std::string> readFile(const std::string& path);

}  // namespace varno::base
