// Helpers shared by the tests: temporary directories, environment overrides.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace varno::testing {

// A fresh directory under /tmp, removed with everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  // Writes `content` to path()/name (creating parent directories); returns the full path.
  std::string write(const std::string& name, const std::string& content) const;

 private:
  std::string path_;
};

// Sets (or with nullopt unsets) an environment variable for the object's life.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, std::optional<std::string> value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// Runs `end` when the scope is left, however (an ASSERT's early return too): lets go and joins
// the threads a test started, so that none outlives the test or ends the run.
class AtScopeEnd {
 public:
  explicit AtScopeEnd(std::function<void()> end) : end_(std::move(end)) {}
  ~AtScopeEnd() { end_(); }
  AtScopeEnd(const AtScopeEnd&) = delete;
  AtScopeEnd& operator=(const AtScopeEnd&) = delete;

 private:
  std::function<void()> end_;
};

// Tcl that records in ::gap_most the longest the window's event loop goes without serving an
// event from now on, whatever a test's own client takes to pass a message: a tick every 20 ms,
// the pending one named by ::gap_after.
inline constexpr const char* kLoopGapScript =
    "set ::gap_most 0\n"
    "set ::gap_tick [clock milliseconds]\n"
    "proc ::gap_ticks {} {\n"
    "  set now [clock milliseconds]\n"
    "  set ::gap_most [expr {max($::gap_most, $now - $::gap_tick)}]\n"
    "  set ::gap_tick $now\n"
    "  set ::gap_after [after 20 ::gap_ticks]\n"
    "}\n"
    "::gap_ticks";

// A process as /proc/PID/stat tells it.
struct ProcStat {
  pid_t pid = 0;
  std::string name;
  char state = 0;  // 'Z' for one that ended and is not reaped yet
  pid_t ppid = 0;
  pid_t session = 0;
};

// Every process of the machine, ended ones (zombies) too.
std::vector<ProcStat> processes();

// Children of `parent` that ended and are not reaped yet.
std::vector<pid_t> zombieChildren(pid_t parent = ::getpid());

// Whether process `pid` has ended: gone, or a zombie that its parent has yet to reap.
bool hasEnded(pid_t pid);

// Waits, with a generous bound, until every process of `pids` has ended.
bool allEnd(const std::vector<pid_t>& pids);

// The process ids written in `file`, separated by white space; none when it cannot be read.
std::vector<pid_t> pidsIn(const std::string& file);

// Writes into `fd` (a pipe, a terminal, a socket) until it takes no more, as one whose reader
// stopped, leaving the flags of its file description as they were; false when that fails.
bool fillUp(int fd);

}  // namespace varno::testing
