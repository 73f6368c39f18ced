#include "base/file.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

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

}  // namespace varno::base
