/*
 * Redirects the process's standard output by duplicating descriptors. StdoutTo saves descriptor 1
 * and points it at another one, then restores it on destruction. StdoutToTerminal opens a
 * pseudo-terminal pair and sets the slave to raw mode. It then points stdout at the slave through
 * a StdoutTo and reads what arrives on the master.
 */
#include "stdout_redirect.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace varno::testing {

StdoutTo::StdoutTo(int fd) {
  // Flushing first sends bytes buffered before the switch to the old target. The destructor
  // flushes again for the same reason in reverse.
  std::fflush(stdout);
  saved_ = dup(STDOUT_FILENO);
  dup2(fd, STDOUT_FILENO);
}

StdoutTo::~StdoutTo() {
  std::fflush(stdout);
  dup2(saved_, STDOUT_FILENO);
  close(saved_);
}

StdoutToTerminal::StdoutToTerminal() {
  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
    ADD_FAILURE() << "no pseudo-terminal";
    return;
  }
  slave_ = open(ptsname(master_), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave_ < 0) {
    ADD_FAILURE() << "cannot open the pseudo-terminal's slave";
    return;
  }
  termios raw{};
  tcgetattr(slave_, &raw);
  cfmakeraw(&raw);
  tcsetattr(slave_, TCSANOW, &raw);
  // redirect_ is engaged only once the terminal is fully set up; after any earlier failure stdout
  // stays where it was.
  redirect_.emplace(slave_);
}

StdoutToTerminal::~StdoutToTerminal() {
  // Restores stdout before closing the slave descriptor it points at.
  redirect_.reset();
  if (slave_ >= 0) close(slave_);
  if (master_ >= 0) close(master_);
}

std::string StdoutToTerminal::take() {
  std::string out;
  // A failed constructor leaves master_ at -1, and then take returns an empty string.
  if (master_ < 0) return out;
  pollfd p{master_, POLLIN, 0};
  char buf[4096];
  // What was written is already in the terminal's buffer: read until none is left.
  while (poll(&p, 1, 0) > 0 && (p.revents & POLLIN)) {
    // poll with a zero timeout never blocks, so the loop ends as soon as the master has nothing
    // left to read.
    const ssize_t n = read(master_, buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

}  // namespace varno::testing
