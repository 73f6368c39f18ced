// Whole-file reading.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "base/error.h"

namespace varno::base {

inline constexpr size_t kMaxFileSize = 16 * 1024 * 1024;

// Reads the whole of a regular file of at most kMaxFileSize bytes, without ever waiting for a
// writer. The error carries the errno: ENOENT for a missing file, EISDIR for a directory,
// EINVAL for anything else that is not a regular file (FIFO, socket, device), EFBIG for a
// file above the bound.
Result<std::string> readFile(const std::string& path);

// Writes all of `data` to `fd`, resuming after short and interrupted writes. A reader that
// has gone (EPIPE) or any other write error ends it quietly; SIGPIPE never reaches the process.
void writeAll(int fd, std::string_view data);

// One write of `data` to `fd`, resumed when interrupted: the bytes written, or -1 with errno set
// (EAGAIN where a descriptor that does not block is full, EPIPE where the reader has gone).
// SIGPIPE never reaches the process.
ssize_t writeSome(int fd, std::string_view data);

}  // namespace varno::base
