#include "base/file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include "support.h"
#include "unprivileged.h"

namespace varno::base {
namespace {

TEST(ReadFile, WholeContentBinarySafe) {
  testing::TempDir dir;
  std::string content("a\0b\xff\n", 5);
  content += std::string(200'000, 'x');  // more than one read
  const std::string path = dir.write("data", content);
  auto got = readFile(path);
  ASSERT_TRUE(got.has_value()) << got.error().message;
  EXPECT_EQ(*got, content);

  auto empty = readFile(dir.write("empty", ""));
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(*empty, "");
}

TEST(ReadFile, ErrorsCarryPathAndErrno) {
  testing::TempDir dir;
  const std::string missing = dir.path() + "/missing";
  auto gone = readFile(missing);
  ASSERT_FALSE(gone.has_value());
  EXPECT_EQ(gone.error().sysErrno, ENOENT);
  EXPECT_TRUE(gone.error().notFound());
  EXPECT_EQ(gone.error().message, "open " + missing + ": No such file or directory");

  auto isDir = readFile(dir.path());
  ASSERT_FALSE(isDir.has_value());
  EXPECT_EQ(isDir.error().sysErrno, EISDIR);
  EXPECT_EQ(isDir.error().message, "read " + dir.path() + ": Is a directory");

  const std::string notDir = dir.write("plain", "x") + "/below";
  auto under = readFile(notDir);
  ASSERT_FALSE(under.has_value());
  EXPECT_EQ(under.error().sysErrno, ENOTDIR);
}

// What the desktop user can leave at a path the panel reads (~/.npmrc): nothing that would
// block the reader or feed it without end is read.
TEST(ReadFile, RefusesAnythingButARegularFile) {
  testing::TempDir dir;
  const std::string fifo = dir.path() + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string zero = dir.path() + "/zero";
  ASSERT_EQ(symlink("/dev/zero", zero.c_str()), 0);
  for (const std::string& path : {fifo, zero, std::string("/dev/null")}) {
    SCOPED_TRACE(path);
    auto got = readFile(path);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().message, "read " + path + ": not a regular file");
    EXPECT_EQ(got.error().sysErrno, EINVAL);
    EXPECT_FALSE(got.error().notFound());
  }

  // A link to a regular file, and a file whose size says 0 although it holds text, read as usual.
  const std::string link = dir.path() + "/link";
  ASSERT_EQ(symlink(dir.write("target", "registry\n").c_str(), link.c_str()), 0);
  EXPECT_EQ(readFile(link).value_or("?"), "registry\n");
  EXPECT_NE(readFile("/proc/self/status").value_or("").find("Pid:"), std::string::npos);
}

TEST(ReadFile, RefusesAFileAboveTheBound) {
  testing::TempDir dir;
  const std::string path = dir.write("big", "");
  ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(kMaxFileSize)), 0);
  auto atBound = readFile(path);
  ASSERT_TRUE(atBound.has_value()) << atBound.error().message;
  EXPECT_EQ(atBound->size(), kMaxFileSize);

  ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(kMaxFileSize) + 1), 0);
  auto above = readFile(path);
  ASSERT_FALSE(above.has_value());
  EXPECT_EQ(above.error().message, "read " + path + ": larger than 16 MiB");
  EXPECT_EQ(above.error().sysErrno, EFBIG);
}

TEST(ReadFile, PermissionRefusal) {
  testing::TempDir dir;
  const std::string path = dir.write("secret", "x");
  ASSERT_EQ(chmod(path.c_str(), 0), 0);
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  // Root reads every file: the read is made as an unprivileged user.
  EXPECT_TRUE(testing::runUnprivileged([&] {
    auto got = readFile(path);
    return !got.has_value() && got.error().sysErrno == EACCES && got.error().permissionDenied();
  }));
}

// ---- writes that give up in time

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Reads `fd` to its end.
std::string drain(int fd) {
  std::string out;
  char buf[65536];
  for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
  return out;
}

// A new terminal: `side` the end a program writes to, `master` the end that reads it.
void openTerminal(int& side, int& master) {
  master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  side = open(ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(side, 0);
}

// Where standard output or error can lead: each kind of file, with a reader that has stopped.
struct Stalled {
  const char* name;
  // Makes the pair (the end written, the end that is never read), the written one already full.
  void (*make)(int& written, int& unread);
  // What, beside reading the unread end, lets the written end take output again.
  void (*resume)(int unread) = nullptr;
};

const Stalled kStalled[] = {
    {"a pipe nobody reads",
     [](int& w, int& r) {
       int fds[2];
       ASSERT_EQ(pipe(fds), 0);
       r = fds[0];
       w = fds[1];
       ASSERT_TRUE(testing::fillUp(w));
     }},
    {"a terminal nobody reads",
     [](int& w, int& r) {
       openTerminal(w, r);
       if (::testing::Test::HasFatalFailure()) return;
       ASSERT_TRUE(testing::fillUp(w));
     }},
    {"a terminal stopped with Ctrl-S",
     [](int& w, int& r) {
       openTerminal(w, r);
       if (::testing::Test::HasFatalFailure()) return;
       termios t{};
       ASSERT_EQ(tcgetattr(w, &t), 0);
       t.c_iflag |= IXON;
       ASSERT_EQ(tcsetattr(w, TCSANOW, &t), 0);
       ASSERT_EQ(write(r, "\x13", 1), 1);
       // The stop takes effect once the terminal has read the key: then it takes nothing.
       pollfd p{w, POLLOUT, 0};
       for (int i = 0; i < 200 && poll(&p, 1, 0) != 0; ++i) std::this_thread::sleep_for(10ms);
       ASSERT_EQ(poll(&p, 1, 0), 0) << "the terminal did not stop";
     },
     [](int r) { ASSERT_EQ(write(r, "\x11", 1), 1); }},
    {"a socket nobody reads",
     [](int& w, int& r) {
       int fds[2];
       ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
       r = fds[0];
       w = fds[1];
       ASSERT_TRUE(testing::fillUp(w));
     }},
};

TEST(WriteWithin, GivesUpOnAReaderThatStalledAndLeavesTheFlagsAlone) {
  for (const Stalled& c : kStalled) {
    SCOPED_TRACE(c.name);
    int w = -1, r = -1;
    ASSERT_NO_FATAL_FAILURE(c.make(w, r));
    const int flags = fcntl(w, F_GETFL);
    const auto began = Clock::now();
    EXPECT_FALSE(writeWithin(w, std::string(300'000, 'x'), 200ms));
    const auto took = Clock::now() - began;
    EXPECT_GE(took, 190ms) << "gave up before its time";
    EXPECT_LT(took, 5s);
    EXPECT_EQ(fcntl(w, F_GETFL), flags) << "the shared file description was changed";
    close(w);
    close(r);
  }
}

// A reader that catches up within the bound gets everything, in order.
TEST(WriteWithin, WaitsForAReaderThatCatchesUp) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_TRUE(testing::fillUp(fds[1]));
  std::string data;
  for (int i = 0; data.size() < 500'000; ++i) data += std::to_string(i) + "\n";
  std::string got;
  std::thread reader([&] {
    std::this_thread::sleep_for(300ms);
    got = drain(fds[0]);
  });
  const bool written = writeWithin(fds[1], data, 20s);
  close(fds[1]);
  reader.join();
  close(fds[0]);
  EXPECT_TRUE(written);
  ASSERT_GT(got.size(), data.size());
  EXPECT_EQ(got.substr(got.size() - data.size()), data);
}

TEST(WriteWithin, AFileOnDiskTakesAllAndAGoneReaderFailsWithoutSIGPIPE) {
  testing::TempDir dir;
  const std::string path = dir.path() + "/out";
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  const std::string data(1'000'000, 'd');
  EXPECT_TRUE(writeWithin(fd, data, 1s));
  close(fd);
  EXPECT_EQ(readFile(path).value_or(""), data);

  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  close(fds[0]);
  EXPECT_FALSE(writeWithin(fds[1], "nobody reads this", 1s));
  close(fds[1]);
  sigset_t pending;
  sigpending(&pending);
  EXPECT_FALSE(sigismember(&pending, SIGPIPE));
}

// A pipe that cannot be opened anew (made by another user) is written as it is, and still not
// waited on past the bound.
TEST(WriteWithin, APipeOfAnotherUserIsWrittenInPiecesThatNeverWait) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const std::string line = "a line that fits\n";
  EXPECT_TRUE(testing::runUnprivileged([&] {
    if (!writeWithin(fds[1], line, 1s)) return false;
    if (!testing::fillUp(fds[1])) return false;
    const auto began = Clock::now();
    const bool written = writeWithin(fds[1], std::string(100'000, 'x'), 200ms);
    const auto took = Clock::now() - began;
    return !written && took >= 190ms && took < 5s;
  }));
  close(fds[1]);
  EXPECT_EQ(drain(fds[0]).substr(0, line.size()), line);
  close(fds[0]);
}

// Standard error pointed at `fd` for the object's life.
class StderrTo {
 public:
  explicit StderrTo(int fd) : saved_(dup(STDERR_FILENO)) { dup2(fd, STDERR_FILENO); }
  ~StderrTo() {
    dup2(saved_, STDERR_FILENO);
    close(saved_);
  }
  StderrTo(const StderrTo&) = delete;
  StderrTo& operator=(const StderrTo&) = delete;

 private:
  int saved_;
};

// Adds what `fd` holds to `got` until `text` is among it or nothing comes for a long while.
bool readUntil(int fd, std::string& got, std::string_view text) {
  char buf[65536];
  pollfd p{fd, POLLIN, 0};
  while (got.find(text) == std::string::npos) {
    if (poll(&p, 1, 20'000) <= 0) return false;
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) return false;
    got.append(buf, static_cast<size_t>(n));
  }
  return true;
}

// A reader of standard error that stopped costs the line that finds it so its bound, and no
// more: the lines after it are dropped at once, until the reader takes output again.
TEST(WriteStderr, WaitsForAStalledReaderOnceUntilItTakesOutputAgain) {
  for (const Stalled& c : kStalled) {
    SCOPED_TRACE(c.name);
    int w = -1, r = -1;
    ASSERT_NO_FATAL_FAILURE(c.make(w, r));
    std::string got;
    {
      StderrTo to(w);
      const auto began = Clock::now();
      writeStderr(std::string(300'000, 'x'));
      EXPECT_LT(Clock::now() - began, 5s);
      const auto dropping = Clock::now();
      for (int i = 0; i < 20; ++i) writeStderr("dropped " + std::to_string(i) + "\n");
      // Each of them waiting its own bound would take twenty.
      EXPECT_LT(Clock::now() - dropping, 5s);

      if (c.resume != nullptr) {
        ASSERT_NO_FATAL_FAILURE(c.resume(r));
      }
      // The reader reads until there is room again.
      pollfd room{w, POLLOUT, 0};
      for (const auto until = Clock::now() + 20s; poll(&room, 1, 0) == 0 && Clock::now() < until;) {
        char buf[65536];
        pollfd p{r, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        const ssize_t n = read(r, buf, sizeof buf);
        if (n > 0) got.append(buf, static_cast<size_t>(n));
      }
      ASSERT_GT(poll(&room, 1, 0), 0) << "no room after the reader read";
      writeStderr("taken again\n");
    }
    EXPECT_TRUE(readUntil(r, got, "taken again"));
    EXPECT_EQ(got.find("dropped"), std::string::npos);
    close(w);
    close(r);
  }
}

}  // namespace
}  // namespace varno::base
