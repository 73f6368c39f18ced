// Running programs with posix_spawn (never fork: the program is threaded).
#pragma once

#include <poll.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"

namespace varno::base {

// The most of a program's output that is kept; beyond it, the captured text ends with the note.
inline constexpr size_t kMaxOutput = 4 * 1024 * 1024;
inline constexpr const char* kOutputCutNote = "\n[output cut at 4 MiB]";

// What a finished program left: its captured output and, when it did not succeed
// (missing, could not start, non-zero exit, killed by a signal), a readable error.
struct RunResult {
  std::string output;
  std::optional<Error> error;
  bool ok() const { return !error.has_value(); }
};

// Every run is over when its program ends, not when its output closes: a process the program
// left behind may hold the output open for ever. The output is what the program wrote until
// its end (and what still lay in the pipe then); what a command without a deadline left behind
// runs on, its writes to the output read and dropped in the background until it closes it.

// argv[0] is searched on PATH unless it contains a slash. Standard input is /dev/null.
// Standard output only; standard error goes to ours.
RunResult runOutput(const std::vector<std::string>& argv);

// Standard output only, like runOutput, but standard error goes to the null device: for
// probes whose programs' complaints must not reach our own standard error. With a `timeout`,
// the program leads a process group of its own: one that has not ended by then is killed
// (SIGKILL) with its whole group and reaped, and gives an error with errno ETIMEDOUT; one that
// has ended gives its own status and output at once, even while a process it left behind still
// holds its output open, and what it left in its group is killed. A command with a deadline is
// one the program runs for itself: killCommandsWithDeadline ends it with the process.
RunResult runOutputQuiet(const std::vector<std::string>& argv,
                         std::optional<std::chrono::milliseconds> timeout = std::nullopt);

// Lets another thread end commands with a deadline before their deadline: each one run with it
// that still runs is killed with its whole group at once, as at its deadline, and gives an error
// with errno ECANCELED. The request stays: a command run with it later is ended as it starts.
// Where the system has no descriptor left to wake a waiting runner, a running command is only
// ended at its deadline.
class Stop {
 public:
  Stop();
  ~Stop();
  Stop(const Stop&) = delete;
  Stop& operator=(const Stop&) = delete;

  void request();
  bool requested() const { return requested_.load(); }
  // Turns readable at the request; -1 when there is none.
  int fd() const { return fd_; }

 private:
  std::atomic<bool> requested_{false};
  int fd_ = -1;
};

// Standard output and standard error together through one pipe, in the order written. With a
// `timeout` it is a command with a deadline as for runOutputQuiet, which `stop` may end sooner.
RunResult runCombined(const std::vector<std::string>& argv,
                      std::optional<std::chrono::milliseconds> timeout = std::nullopt,
                      const Stop* stop = nullptr);

// Exit status only: standard output and error go to the null device. `input`, when given,
// is written to the program's standard input (else it reads /dev/null). With a `timeout`, the
// program leads a process group of its own, and the writing of `input` and the wait together
// last no longer than that: one that has not ended by then is killed (SIGKILL) with its whole
// group and reaped, and gives an error with errno ETIMEDOUT. Unlike runOutputQuiet, one that
// ends in time keeps what it left running (a clipboard tool's server): killCommandsWithDeadline
// ends it only while the program itself runs.
std::optional<Error> runStatus(const std::vector<std::string>& argv,
                               const std::optional<std::string>& input = std::nullopt,
                               std::optional<std::chrono::milliseconds> timeout = std::nullopt);

// Starts the program and returns at once; a background reaper waits for it, so no zombie
// stays. Errors only when it cannot be started.
std::optional<Error> startDetached(const std::vector<std::string>& argv);

// Kills (SIGKILL) the process group of every command with a deadline that still runs, and
// refuses to start another: nothing the program runs for itself outlives it. Commands without
// a deadline are left alone. Async-signal-safe, for the handler of a signal that ends the
// process as much as for its end.
void killCommandsWithDeadline();

// The signals whose default action ends the process, the core-dumping and the real-time ones
// included, that a handler can take: all but SIGKILL, and but SIGPIPE, which Tcl's start-up
// ignores so that a write to a reader that has gone fails instead of ending the process. While a
// command with a deadline starts, they are blocked on the thread that starts it.
sigset_t endingSignals();

// poll(2) as the runner calls it while it waits for a command with a deadline. Tests replace it
// (to make it fail); nothing in the program does.
inline int (*runnerPoll)(pollfd*, nfds_t, int) = ::poll;

// PATH search for an executable regular file, in the absolute directories of PATH only (empty
// and relative elements are skipped); a name with a slash is tested directly.
Result<std::string> lookPath(const std::string& name);

}  // namespace varno::base
