// Standard output of the whole test process pointed elsewhere for a while: at a file or pipe,
// or at a pseudo-terminal whose other side the test reads.
#pragma once

#include <optional>
#include <string>

namespace varno::testing {

// Points standard output at `fd` for the object's life; whatever stdio held goes out first.
class StdoutTo {
 public:
  explicit StdoutTo(int fd);
  ~StdoutTo();
  StdoutTo(const StdoutTo&) = delete;
  StdoutTo& operator=(const StdoutTo&) = delete;

 private:
  int saved_;
};

// Points standard output at a fresh pseudo-terminal in raw mode (bytes pass unchanged) for
// the object's life.
class StdoutToTerminal {
 public:
  StdoutToTerminal();
  ~StdoutToTerminal();
  StdoutToTerminal(const StdoutToTerminal&) = delete;
  StdoutToTerminal& operator=(const StdoutToTerminal&) = delete;

  // The bytes that reached the terminal since the last call.
  std::string take();

 private:
  int master_ = -1;
  int slave_ = -1;
  std::optional<StdoutTo> redirect_;
};

}  // namespace varno::testing
