#include "base/file.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <mutex>

namespace varno::base {

Result<std::string> readFile(const std::string& path) {
  // Without O_NONBLOCK, opening a FIFO waits for a writer that may never come.
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    const int err = errno;
    return fail("open " + path + ": " + std::strerror(err), err);
  }
  const auto refuse = [&](const std::string& why, int err) {
    ::close(fd);
    return fail("read " + path + ": " + why, err);
  };
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    return refuse(std::strerror(err), err);
  }
  // A FIFO, socket or device (/dev/zero) may block or never end.
  if (S_ISDIR(st.st_mode)) return refuse(std::strerror(EISDIR), EISDIR);
  if (!S_ISREG(st.st_mode)) return refuse("not a regular file", EINVAL);

  const auto tooLarge = [&] { return refuse("larger than 16 MiB", EFBIG); };
  if (st.st_size > static_cast<off_t>(kMaxFileSize)) return tooLarge();
  // The size said is not trusted: files under /proc say 0, and a file may grow meanwhile.
  std::string data;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      if (data.size() + static_cast<size_t>(n) > kMaxFileSize) return tooLarge();
      data.append(buf, static_cast<size_t>(n));
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      const int err = errno;
      return refuse(std::strerror(err), err);
    }
  }
  ::close(fd);
  return data;
}

namespace {

// SIGPIPE is blocked for this thread while it lives, and one that a write raised meanwhile is
// taken back, so the process's signal dispositions stay as they are.
class PipeSignalHeld {
 public:
  PipeSignalHeld() {
    sigemptyset(&pipeOnly_);
    sigaddset(&pipeOnly_, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeOnly_, &old_);
    sigset_t pending;
    sigemptyset(&pending);
    sigpending(&pending);
    wasPending_ = sigismember(&pending, SIGPIPE) == 1;
  }
  ~PipeSignalHeld() {
    const int saved = errno;
    if (broken_ && !wasPending_) {
      const timespec zero{};
      while (sigtimedwait(&pipeOnly_, nullptr, &zero) < 0 && errno == EINTR) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
    errno = saved;
  }
  PipeSignalHeld(const PipeSignalHeld&) = delete;
  PipeSignalHeld& operator=(const PipeSignalHeld&) = delete;

  // A write failed with EPIPE: it raised the signal.
  void broke() { broken_ = true; }

 private:
  sigset_t pipeOnly_, old_;
  bool wasPending_ = false;
  bool broken_ = false;
};

}  // namespace

void writeAll(int fd, std::string_view data) {
  PipeSignalHeld held;
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n >= 0) {
      done += static_cast<size_t>(n);
    } else if (errno != EINTR) {
      if (errno == EPIPE) held.broke();
      break;
    }
  }
}

ssize_t writeSome(int fd, std::string_view data) {
  PipeSignalHeld held;
  ssize_t n;
  do {
    n = ::write(fd, data.data(), data.size());
  } while (n < 0 && errno == EINTR);
  if (n < 0 && errno == EPIPE) held.broke();
  return n;
}

bool writeWithin(int fd, std::string_view data, std::chrono::milliseconds bound) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + bound;
  struct stat st {};
  if (::fstat(fd, &st) != 0) return false;
  // A file on disk never waits for a reader.
  const bool direct = S_ISREG(st.st_mode) || S_ISBLK(st.st_mode);
  // A socket takes a flag for each call instead.
  const bool socket = S_ISSOCK(st.st_mode);
  // Anything else (a terminal, a pipe) is opened anew through /proc as a file description of our
  // own that does not block; O_NONBLOCK set on `fd` itself would reach every process that shares
  // it, the shell that started us among them.
  int own = -1;
  if (!direct && !socket) {
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    do {
      own = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (own < 0 && errno == EINTR);
  }
  // Where that cannot be done (no /proc, a pipe another user made), `fd` is written as it is, in
  // pieces no larger than what poll's "writable" promises a pipe takes at once.
  const bool piecewise = !direct && !socket && own < 0;
  const int out = own >= 0 ? own : fd;

  PipeSignalHeld held;
  // Room is waited for before each piece, and after a write that found none.
  bool wait = piecewise;
  while (!data.empty()) {
    if (wait) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) break;
      pollfd p{out, POLLOUT, 0};
      const int r = ::poll(&p, 1, static_cast<int>(std::min<int64_t>(left.count(), INT_MAX)));
      if (r < 0 && errno != EINTR) break;
      // Interrupted or out of time: the deadline is looked at again. Else there is room, or an
      // error (the reader has gone) that the write reports.
      if (r <= 0) continue;
    }
    const size_t piece = piecewise ? std::min<size_t>(data.size(), PIPE_BUF) : data.size();
    const ssize_t n = socket ? ::send(out, data.data(), piece, MSG_DONTWAIT | MSG_NOSIGNAL)
                             : ::write(out, data.data(), piece);
    if (n > 0) {
      data.remove_prefix(static_cast<size_t>(n));
      wait = piecewise;
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && !direct) {
      wait = true;
    } else {
      if (n < 0 && errno == EPIPE) held.broke();
      break;
    }
  }
  if (own >= 0) ::close(own);
  return data.empty();
}

namespace {

// The texts of several threads go out one after another, never mixed.
std::mutex stderrMu;
// A write to standard error gave up, and nothing has been written there since.
bool stderrStalled = false;

// Whether `fd` takes output now, looked at without waiting.
bool takesOutput(int fd) {
  pollfd p{fd, POLLOUT, 0};
  int r;
  do {
    r = ::poll(&p, 1, 0);
  } while (r < 0 && errno == EINTR);
  return r > 0 && (p.revents & POLLOUT) != 0;
}

}  // namespace

void writeStderr(std::string_view text) {
  std::lock_guard lock(stderrMu);
  // A reader that stalled once would make every later line wait its whole bound too.
  if (stderrStalled && !takesOutput(STDERR_FILENO)) return;
  stderrStalled = !writeWithin(STDERR_FILENO, text, kStderrBound);
}

}  // namespace varno::base
