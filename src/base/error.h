// Error values shared by every component.
#pragma once

#include <cerrno>
#include <expected>
#include <string>

namespace varno::base {

struct Error {
  std::string message;  // readable text; our own errors start with "component: "
  int sysErrno = 0;     // errno of the system failure behind it, 0 when there is none

  bool notFound() const { return sysErrno == ENOENT; }
  bool permissionDenied() const { return sysErrno == EACCES || sysErrno == EPERM; }
};

template <class T>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(std::string message, int sysErrno = 0) {
  return std::unexpected(Error{std::move(message), sysErrno});
}

}  // namespace varno::base
