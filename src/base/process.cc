#include "base/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "base/file.h"
#include "base/text.h"

extern char** environ;

namespace varno::base {

namespace {

// Where a child's standard output or error goes.
constexpr int kInherit = -1;
constexpr int kDevNull = -2;

std::string errnoText(int err) { return std::strerror(err); }

Error execError(const std::string& name, int err) {
  return Error{"exec: " + quoteLiteral(name) + ": " + errnoText(err), err};
}

void closeFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Pipe ends must not sit on 0..2: a dup2 onto one of those in the child would clobber
// another end before it was duplicated. That only happens when our own standard
// descriptors are closed.
bool moveAboveStd(int& fd) {
  if (fd > 2) return true;
  const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  const int err = errno;
  ::close(fd);
  fd = moved;
  errno = err;
  return moved >= 0;
}

enum class PipeEnd { None, Read, Write };

// A pipe whose both ends are close-on-exec, so no other child started meanwhile by
// another thread keeps an end open (which would hold back end-of-file for us). The end named
// `nonBlocking` (ours: read only while it has something, or written as it takes it) does not
// block.
std::optional<Error> makePipe(int& readEnd, int& writeEnd, PipeEnd nonBlocking = PipeEnd::None) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    const int err = errno;
    return Error{"exec: pipe: " + errnoText(err), err};
  }
  readEnd = fds[0];
  writeEnd = fds[1];
  if (!moveAboveStd(readEnd) || !moveAboveStd(writeEnd) ||
      (nonBlocking != PipeEnd::None &&
       ::fcntl(nonBlocking == PipeEnd::Read ? readEnd : writeEnd, F_SETFL, O_NONBLOCK) != 0)) {
    const int err = errno;
    closeFd(readEnd);
    closeFd(writeEnd);
    return Error{"exec: pipe: " + errnoText(err), err};
  }
  return std::nullopt;
}

class FileActions {
 public:
  FileActions() { ok_ = ::posix_spawn_file_actions_init(&fa_) == 0; }
  ~FileActions() {
    if (ok_) ::posix_spawn_file_actions_destroy(&fa_);
  }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;

  bool ok() const { return ok_; }
  posix_spawn_file_actions_t* get() { return &fa_; }

  // Points a standard descriptor at `source` (a pipe end, kInherit or kDevNull).
  int route(int target, int source, int openFlags) {
    if (source == kInherit) return 0;
    if (source == kDevNull)
      return ::posix_spawn_file_actions_addopen(&fa_, target, "/dev/null", openFlags, 0);
    return ::posix_spawn_file_actions_adddup2(&fa_, source, target);
  }

 private:
  posix_spawn_file_actions_t fa_;
  bool ok_ = false;
};

class SpawnAttr {
 public:
  SpawnAttr() { ok_ = ::posix_spawnattr_init(&attr_) == 0; }
  ~SpawnAttr() {
    if (ok_) ::posix_spawnattr_destroy(&attr_);
  }
  SpawnAttr(const SpawnAttr&) = delete;
  SpawnAttr& operator=(const SpawnAttr&) = delete;
  bool ok() const { return ok_; }
  posix_spawnattr_t* get() { return &attr_; }

 private:
  posix_spawnattr_t attr_;
  bool ok_ = false;
};

// Starts argv with standard input from `in` (a pipe end, or kDevNull) and standard output and
// error as given. Every descriptor above 2 is closed in the child, whoever opened it. With
// `ownGroup` the child leads a new process group, which can then be killed as a whole.
Result<pid_t> spawn(const std::vector<std::string>& argv, int in, int out, int err,
                    bool ownGroup = false) {
  if (argv.empty() || argv[0].empty()) return fail("exec: no program given", EINVAL);
  std::string path = argv[0];
  if (path.find('/') == std::string::npos) {
    auto found = lookPath(path);
    if (!found) return std::unexpected(found.error());
    path = *found;
  }

  FileActions fa;
  SpawnAttr attr;
  if (!fa.ok() || !attr.ok())
    return fail("exec: cannot prepare the start of " + quoteLiteral(argv[0]), ENOMEM);
  int rc = fa.route(STDIN_FILENO, in, O_RDONLY);
  if (rc == 0) rc = fa.route(STDOUT_FILENO, out, O_WRONLY);
  if (rc == 0) rc = fa.route(STDERR_FILENO, err, O_WRONLY);
  if (rc == 0) rc = ::posix_spawn_file_actions_addclosefrom_np(fa.get(), 3);

  // The child starts with no blocked signals and SIGPIPE at its default, whatever the
  // calling thread or a library set for this process.
  sigset_t none, pipeOnly;
  sigemptyset(&none);
  sigemptyset(&pipeOnly);
  sigaddset(&pipeOnly, SIGPIPE);
  if (rc == 0) rc = ::posix_spawnattr_setsigmask(attr.get(), &none);
  if (rc == 0) rc = ::posix_spawnattr_setsigdefault(attr.get(), &pipeOnly);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (ownGroup) {
    flags |= POSIX_SPAWN_SETPGROUP;
    if (rc == 0) rc = ::posix_spawnattr_setpgroup(attr.get(), 0);
  }
  if (rc == 0) rc = ::posix_spawnattr_setflags(attr.get(), flags);
  if (rc != 0) return std::unexpected(execError(argv[0], rc));

  std::vector<char*> cargv;
  cargv.reserve(argv.size() + 1);
  for (const auto& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
  cargv.push_back(nullptr);

  pid_t pid = -1;
  rc = ::posix_spawn(&pid, path.c_str(), fa.get(), attr.get(), cargv.data(), environ);
  if (rc != 0) return std::unexpected(execError(path, rc));
  return pid;
}

std::string signalText(int sig) {
  const char* desc = ::sigdescr_np(sig);
  return desc != nullptr ? std::string(desc) : std::to_string(sig);
}

std::optional<Error> waitChild(pid_t pid) {
  int status = 0;
  pid_t r;
  do {
    r = ::waitpid(pid, &status, 0);
  } while (r < 0 && errno == EINTR);
  if (r < 0) {
    const int err = errno;
    return Error{"wait: " + errnoText(err), err};
  }
  if (WIFEXITED(status)) {
    if (WEXITSTATUS(status) == 0) return std::nullopt;
    return Error{"exit status " + std::to_string(WEXITSTATUS(status)), 0};
  }
  if (WIFSIGNALED(status)) return Error{"signal: " + signalText(WTERMSIG(status)), 0};
  return Error{"wait: unexpected status " + std::to_string(status), 0};
}

using Clock = std::chrono::steady_clock;

// A program's output as it is read from the pipe. Beyond kMaxOutput bytes the rest is still
// read but dropped, and a note ends the text: the program never stalls on a full pipe, so it
// ends as it would and its exit status still counts.
class OutputReader {
 public:
  explicit OutputReader(int fd) : fd_(fd) {}

  int fd() const { return fd_; }
  bool open() const { return open_; }

  // As serveUntilEnd serves it.
  int pollFd() const { return open_ ? fd_ : -1; }
  static constexpr short kEvents = POLLIN;
  void serve() { readSome(); }
  void drain(Clock::time_point deadline) { readWaiting(deadline); }

  // Reads once, waiting when nothing is there yet unless the descriptor does not block; the end
  // of the pipe or a read error (which ends the output where it stands) closes the reader.
  // Whether it read anything.
  bool readSome() {
    char buf[16384];
    ssize_t n;
    do {
      n = ::read(fd_, buf, sizeof buf);
    } while (n < 0 && errno == EINTR);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return false;
    if (n <= 0) {
      open_ = false;
      return false;
    }
    const size_t room = kMaxOutput - text_.size();
    text_.append(buf, std::min(room, static_cast<size_t>(n)));
    cut_ = cut_ || static_cast<size_t>(n) > room;
    return true;
  }

  // Reads what lies in the pipe now, without waiting for more, at most until `deadline`. The
  // descriptor must not block.
  void readWaiting(Clock::time_point deadline) {
    while (open_ && Clock::now() < deadline && readSome()) {
    }
  }

  std::string take() {
    if (cut_) text_ += kOutputCutNote;
    return std::move(text_);
  }

 private:
  int fd_;
  bool open_ = true;
  bool cut_ = false;
  std::string text_;
};

// A program's input, written to a pipe end that does not block as the pipe takes it, so that a
// program that never reads cannot hold up its caller past the deadline. The end closes once all
// is written or the reader has gone.
class InputWriter {
 public:
  InputWriter(int fd, std::string_view data) : fd_(fd), rest_(data) {}
  ~InputWriter() { closeFd(fd_); }
  InputWriter(const InputWriter&) = delete;
  InputWriter& operator=(const InputWriter&) = delete;

  int pollFd() const { return fd_; }
  static constexpr short kEvents = POLLOUT;
  void serve() {
    while (fd_ >= 0 && !rest_.empty()) {
      const ssize_t n = writeSome(fd_, rest_);
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
      if (n <= 0) break;
      rest_.remove_prefix(static_cast<size_t>(n));
    }
    closeFd(fd_);
  }
  void drain(Clock::time_point) { serve(); }

 private:
  int fd_;
  std::string_view rest_;
};

// Whether the child has ended; it is left for waitChild to reap.
bool hasEnded(pid_t pid) {
  siginfo_t info{};
  int r;
  do {
    r = ::waitid(P_PID, pid, &info, WEXITED | WNOHANG | WNOWAIT);
  } while (r != 0 && errno == EINTR);
  return r != 0 || info.si_pid != 0;
}

// A descriptor that turns readable when the child ends (always close-on-exec), or -1 where the
// kernel has none. Called through syscall: glibc's own wrapper came late, and its first header
// cannot be used from C++.
int openPidfd(pid_t pid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
  (void)pid;
  return -1;
#endif
}

enum class Outcome { Ended, TimedOut, Stopped };

// Serves the child's pipe (`Pipe`: an OutputReader or an InputWriter, on a descriptor that does
// not block) until the child ends, the deadline passes or `stop` is requested. The pipe's end is
// not waited for: a background process that inherited it may hold it open for ever. A pidfd
// turns readable when the child ends, so one poll waits for both; where there is none (kernels
// before 5.3) the child is looked at between short polls instead, and where poll itself fails
// (short of memory) between short sleeps.
template <class Pipe>
Outcome serveUntilEnd(pid_t pid, Pipe& pipe, Clock::time_point deadline, const Stop* stop) {
  const int pidfd = openPidfd(pid);
  auto pause = std::chrono::milliseconds(1);
  bool pollFailed = false;
  Outcome outcome = Outcome::TimedOut;
  while (true) {
    if (stop != nullptr && stop->requested()) {
      outcome = Outcome::Stopped;
      break;
    }
    auto wait = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (wait.count() <= 0) break;
    if (pidfd < 0 || pollFailed) {
      wait = std::min(wait, pause);
      pause = std::min(pause * 2, std::chrono::milliseconds(50));
    }
    bool ended;
    if (pollFailed) {
      std::this_thread::sleep_for(wait);
      // A bounded read: a process the child left may write for ever.
      pipe.drain(std::min(deadline, Clock::now() + pause));
      ended = hasEnded(pid);
      pollFailed = false;
    } else {
      // poll passes over an entry whose descriptor is negative.
      pollfd fds[3] = {{pipe.pollFd(), Pipe::kEvents, 0},
                       {pidfd, POLLIN, 0},
                       {stop != nullptr ? stop->fd() : -1, POLLIN, 0}};
      const int r = runnerPoll(fds, 3, static_cast<int>(std::min<int64_t>(wait.count(), INT_MAX)));
      if (r < 0) {
        pollFailed = errno != EINTR;
        continue;
      }
      if (fds[0].revents != 0) pipe.serve();
      ended = pidfd >= 0 ? fds[1].revents != 0 : hasEnded(pid);
    }
    if (ended) {
      outcome = Outcome::Ended;
      break;
    }
  }
  if (pidfd >= 0) ::close(pidfd);
  return outcome;
}

// The process groups of the commands with a deadline that still run, so that the end of the
// process can take them along, from a signal handler too: lock-free atomics in a fixed array.
// 0 is a free slot, -1 one taken for a command that is starting.
constexpr size_t kGroupSlots = 64;
std::atomic<pid_t> liveGroups[kGroupSlots];
static_assert(std::atomic<pid_t>::is_always_lock_free);
// Commands with a deadline between the check of groupsClosed and their entry in liveGroups.
std::atomic<int> groupsStarting{0};
std::atomic<bool> groupsClosed{false};

// A free slot of liveGroups, now taken (-1); kGroupSlots when there is none.
size_t takeGroupSlot() {
  for (size_t i = 0; i < kGroupSlots; ++i) {
    pid_t free = 0;
    if (liveGroups[i].compare_exchange_strong(free, -1)) return i;
  }
  return kGroupSlots;
}

// Starts a command with a deadline as the leader of a process group of its own, entered in
// liveGroups under `slot` before the end of the process could miss it.
Result<pid_t> spawnGroup(const std::vector<std::string>& argv, int in, int out, int err,
                         size_t& slot) {
  // Meanwhile the signals that end the process go to another thread, whose handler then waits
  // for the entry instead of waiting for itself.
  const sigset_t ending = endingSignals();
  sigset_t old;
  ::pthread_sigmask(SIG_BLOCK, &ending, &old);
  groupsStarting.fetch_add(1);
  auto refused = [&argv](const std::string& why, int code) {
    return fail(
        "exec: " + quoteLiteral(argv.empty() ? std::string() : argv[0]) + ": not started, " + why,
        code);
  };
  Result<pid_t> pid = -1;
  if (groupsClosed.load()) {
    pid = refused("the process is ending", ECANCELED);
  } else if (slot = takeGroupSlot(); slot == kGroupSlots) {
    pid = refused("too many commands with a deadline running", EAGAIN);
  } else {
    pid = spawn(argv, in, out, err, true);
    liveGroups[slot].store(pid ? *pid : 0);
  }
  groupsStarting.fetch_sub(1);
  ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return pid;
}

// The slot of a command without a deadline, which has no group of its own.
constexpr size_t kNoGroup = kGroupSlots;

// Starts a command with a deadline as spawnGroup does; any other as spawn does, in kNoGroup.
Result<pid_t> start(const std::vector<std::string>& argv, int in, int out, int err,
                    bool withDeadline, size_t& slot) {
  if (withDeadline) return spawnGroup(argv, in, out, err, slot);
  slot = kNoGroup;
  return spawn(argv, in, out, err);
}

Clock::time_point deadlineAfter(std::optional<std::chrono::milliseconds> timeout) {
  return timeout ? Clock::now() + *timeout : Clock::time_point::max();
}

// Waits for a child that start() put in `slot`, serving its `pipe` meanwhile, and reaps it: the
// child's end decides, never its pipe's. A command with a deadline goes with all it started at
// the deadline or a stop; after its own end what it left in its group goes too, unless
// `keepLeft`. What a command without one left runs on.
template <class Pipe>
std::optional<Error> awaitChild(const std::string& name, pid_t pid, size_t slot, Pipe& pipe,
                                Clock::time_point deadline, const Stop* stop, bool keepLeft) {
  const Outcome outcome = serveUntilEnd(pid, pipe, deadline, stop);
  // Until the child is reaped its id names no other group.
  if (slot != kNoGroup && (outcome != Outcome::Ended || !keepLeft)) ::kill(-pid, SIGKILL);
  // All the child wrote lies in the pipe by now; a child that ended just before the deadline
  // still keeps it. What a process it left goes on writing is not waited for.
  if (outcome == Outcome::Ended) pipe.drain(Clock::now() + std::chrono::milliseconds(500));
  // Out of the live groups before the child is reaped, which frees its id for another group.
  if (slot != kNoGroup) liveGroups[slot].store(0);
  auto status = waitChild(pid);
  switch (outcome) {
    case Outcome::Ended:
      return status;
    case Outcome::TimedOut:
      return Error{"exec: " + quoteLiteral(name) + ": timed out, killed", ETIMEDOUT};
    case Outcome::Stopped:
      break;
  }
  return Error{"exec: " + quoteLiteral(name) + ": stopped, killed", ECANCELED};
}

// Standard error into the same pipe as standard output.
constexpr int kWithOutput = -3;

// The output of programs that have ended while a process they left behind (a helper, a daemon
// that logs) still holds it. Closing our end would kill that process at its next write
// (SIGPIPE), so what it writes is read and dropped until its last writer closes it. One thread,
// started with the first such pipe, serves them all and then waits for the next; the process
// leaves without ending it.
class LeftOutputs {
 public:
  // Takes over `fd`, a read end that does not block. Where no thread can be had, it is closed.
  static void adopt(int fd) {
    static LeftOutputs* const outputs = new LeftOutputs;  // never destroyed: its thread runs on
    if (!outputs->add(fd)) ::close(fd);
  }

 private:
  bool add(int fd) {
    std::lock_guard lock(mu_);
    if (wake_ < 0 && !start()) return false;
    added_.push_back(fd);
    (void)::eventfd_write(wake_, 1);
    return true;
  }

  bool start() {
    const int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake < 0) return false;
    try {
      std::thread([this, wake] { serve(wake); }).detach();
    } catch (const std::system_error&) {
      ::close(wake);
      return false;
    }
    wake_ = wake;
    return true;
  }

  void serve(int wake) {
    std::vector<pollfd> fds = {{wake, POLLIN, 0}};
    while (true) {
      if (::poll(fds.data(), fds.size(), -1) < 0) {
        // Short of memory: try again a little later.
        if (errno != EINTR) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        continue;
      }
      // The last pipe moves into the place of one that closed and is served in its turn.
      for (size_t i = 1; i < fds.size();) {
        if (fds[i].revents != 0 && !dropSome(fds[i].fd)) {
          ::close(fds[i].fd);
          fds[i] = fds.back();
          fds.pop_back();
        } else {
          ++i;
        }
      }
      if (fds[0].revents != 0) {
        eventfd_t count;
        (void)::eventfd_read(wake, &count);
        std::lock_guard lock(mu_);
        for (int fd : added_) fds.push_back({fd, POLLIN, 0});
        added_.clear();
      }
    }
  }

  // One read at a time, so that a flood on one pipe holds up no other; false once the pipe has
  // ended or failed.
  static bool dropSome(int fd) {
    char scratch[16384];
    ssize_t n;
    do {
      n = ::read(fd, scratch, sizeof scratch);
    } while (n < 0 && errno == EINTR);
    return n > 0 || (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK));
  }

  std::mutex mu_;
  int wake_ = -1;
  std::vector<int> added_;
};

// `errRoute` is kInherit, kDevNull or kWithOutput.
RunResult runCaptured(const std::vector<std::string>& argv, int errRoute,
                      std::optional<std::chrono::milliseconds> timeout = std::nullopt,
                      const Stop* stop = nullptr) {
  RunResult result;
  int readEnd = -1, writeEnd = -1;
  // Past the child's end the pipe is only drained, never waited on: it may be held open by a
  // process that outlives the child.
  if (auto e = makePipe(readEnd, writeEnd, PipeEnd::Read)) {
    result.error = std::move(e);
    return result;
  }
  const int errFd = errRoute == kWithOutput ? writeEnd : errRoute;
  size_t slot = 0;
  auto pid = start(argv, kDevNull, writeEnd, errFd, timeout.has_value(), slot);
  closeFd(writeEnd);
  if (!pid) {
    closeFd(readEnd);
    result.error = pid.error();
    return result;
  }
  OutputReader out(readEnd);
  result.error = awaitChild(argv[0], *pid, slot, out, deadlineAfter(timeout), stop, false);
  result.output = out.take();
  // What a command with a deadline left has gone with its group.
  if (out.open() && !timeout) {
    LeftOutputs::adopt(readEnd);
  } else {
    closeFd(readEnd);
  }
  return result;
}

bool isExecutableFile(const std::string& path, int& err) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    err = errno;
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    err = EACCES;
    return false;
  }
  if (::access(path.c_str(), X_OK) != 0) {
    err = errno;
    return false;
  }
  return true;
}

}  // namespace

RunResult runOutput(const std::vector<std::string>& argv) { return runCaptured(argv, kInherit); }

RunResult runOutputQuiet(const std::vector<std::string>& argv,
                         std::optional<std::chrono::milliseconds> timeout) {
  return runCaptured(argv, kDevNull, timeout);
}

Stop::Stop() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

Stop::~Stop() {
  if (fd_ >= 0) ::close(fd_);
}

void Stop::request() {
  requested_.store(true);
  if (fd_ >= 0) (void)::eventfd_write(fd_, 1);
}

RunResult runCombined(const std::vector<std::string>& argv,
                      std::optional<std::chrono::milliseconds> timeout, const Stop* stop) {
  return runCaptured(argv, kWithOutput, timeout, stop);
}

std::optional<Error> runStatus(const std::vector<std::string>& argv,
                               const std::optional<std::string>& input,
                               std::optional<std::chrono::milliseconds> timeout) {
  int readEnd = -1, writeEnd = -1;
  if (input) {
    if (auto e = makePipe(readEnd, writeEnd, PipeEnd::Write)) return e;
  }
  size_t slot = 0;
  auto pid = start(argv, input ? readEnd : kDevNull, kDevNull, kDevNull, timeout.has_value(), slot);
  closeFd(readEnd);
  InputWriter in(writeEnd, input ? std::string_view(*input) : std::string_view());
  if (!pid) return pid.error();
  return awaitChild(argv[0], *pid, slot, in, deadlineAfter(timeout), nullptr, true);
}

std::optional<Error> startDetached(const std::vector<std::string>& argv) {
  auto pid = spawn(argv, kDevNull, kDevNull, kDevNull);
  if (!pid) return pid.error();
  const pid_t child = *pid;
  try {
    std::thread([child] {
      int status;
      while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (const std::system_error&) {
    // No thread for the reaper: the program runs all the same; only its exit entry stays
    // until the process ends.
  }
  return std::nullopt;
}

void killCommandsWithDeadline() {
  groupsClosed.store(true);
  // A command being entered is waited for, a little: its start takes no longer than a spawn.
  for (int i = 0; i < 1000 && groupsStarting.load() != 0; ++i) {
    timespec ms{0, 1'000'000};
    ::nanosleep(&ms, nullptr);
  }
  for (auto& group : liveGroups) {
    const pid_t pid = group.load();
    if (pid > 0) ::kill(-pid, SIGKILL);
  }
}

sigset_t endingSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig :
       {SIGHUP, SIGINT, SIGQUIT, SIGILL, SIGTRAP, SIGABRT, SIGBUS, SIGFPE, SIGUSR1, SIGSEGV,
        SIGUSR2, SIGALRM, SIGTERM, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO, SIGSYS}) {
    sigaddset(&set, sig);
  }
#ifdef SIGSTKFLT
  sigaddset(&set, SIGSTKFLT);
#endif
#ifdef SIGPWR
  sigaddset(&set, SIGPWR);
#endif
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) sigaddset(&set, sig);
  return set;
}

Result<std::string> lookPath(const std::string& name) {
  if (name.empty()) return fail("exec: \"\": executable file not found in $PATH", ENOENT);
  if (name.find('/') != std::string::npos) {
    int err = 0;
    if (isExecutableFile(name, err)) return name;
    return fail("exec: " + quoteLiteral(name) + ": " + errnoText(err), err);
  }
  const char* env = std::getenv("PATH");
  const std::string pathList = env != nullptr ? env : "";
  if (!pathList.empty()) {
    for (const auto& dir : split(pathList, ':')) {
      // An empty or relative element would name the working directory (or one below it),
      // where anyone may have left a program of that name.
      if (!dir.starts_with('/')) continue;
      const std::string candidate = dir + "/" + name;
      int err = 0;
      if (isExecutableFile(candidate, err)) return candidate;
    }
  }
  return fail("exec: " + quoteLiteral(name) + ": executable file not found in $PATH", ENOENT);
}

}  // namespace varno::base
