// Whole-file reading.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace varno::base {

// Reads the whole file; the error carries the errno (ENOENT for a missing file,
// EISDIR for a directory).
Result<std::string> readFile(const std::string& path);

// Writes all of `data` to `fd`, resuming after short and interrupted writes. A reader that
// has gone (EPIPE) or any other write error ends it quietly; SIGPIPE never reaches the process.
void writeAll(int fd, std::string_view data);

}  // namespace varno::base
