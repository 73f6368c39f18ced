// Whole-file reading.
#pragma once

#include <sys/types.h>

#include <chrono>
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

// Writes all of `data` to `fd` within `bound`: true when all went out in time. A reader that
// stalls (a terminal stopped with Ctrl-S, a pipe nobody reads) or has gone makes it give up and
// give false; what went out by then stays. The flags of the file description, which other
// processes may share, stay as they are. SIGPIPE never reaches the process.
bool writeWithin(int fd, std::string_view data, std::chrono::milliseconds bound);

// The longest a line of the program's own waits for its standard error.
inline constexpr std::chrono::seconds kStderrBound{1};

// Writes `text` to standard error within kStderrBound; what cannot go out by then is dropped.
// Once a write has given up, later texts are dropped at once until standard error takes output
// again. Any thread may call it; texts of several threads go out one after another.
void writeStderr(std::string_view text);

}  // namespace varno::base
