// The real panel whose terminal or log has stopped reading (Ctrl-S, a terminal nobody reads, a
// pipe to a program that stopped): nothing it writes there stalls its window or its end.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "e2e_test_base.h"

namespace varno::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// What lies in `fd` now, read without waiting for more.
std::string readWaiting(int fd) {
  std::string out;
  char buf[65536];
  pollfd p{fd, POLLIN, 0};
  while (poll(&p, 1, 0) > 0 && (p.revents & POLLIN) != 0) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

// Kills a panel whose window has not answered by `limit`: a `send` to a window that never
// answers would otherwise wait for it to the end of the harness's bound.
class FrozenWindowGuard {
 public:
  FrozenWindowGuard(PanelProcess& p, std::chrono::seconds limit) {
    const pid_t pid = p.pid();
    thread_ = std::thread([this, pid, limit] {
      std::unique_lock lock(mu_);
      if (!cv_.wait_for(lock, limit, [this] { return done_; })) {
        fired_ = true;
        kill(pid, SIGKILL);
      }
    });
  }
  ~FrozenWindowGuard() {
    {
      std::lock_guard lock(mu_);
      done_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }
  bool fired() {
    std::lock_guard lock(mu_);
    return fired_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool done_ = false;
  bool fired_ = false;
  std::thread thread_;
};

class StalledOutput : public E2ETest {
 protected:
  void TearDown() override {
    E2ETest::TearDown();
    for (int fd : fds_) close(fd);
  }
  // Closed after the test.
  int keep(int fd) {
    fds_.push_back(fd);
    return fd;
  }

 private:
  std::vector<int> fds_;
};

// The panel started from a terminal that stopped reading, no clipboard tool working: "Copy all" on
// a long text gives up the terminal escape in time, says that nothing was copied, and the window
// answers all along and ends on Escape.
TEST_F(StalledOutput, CopyToATerminalThatTakesNothingFailsInTimeAndTheWindowAnswers) {
  writeMachine(m, MachineShape{});
  std::string doctor;
  while (doctor.size() < 400'000) doctor += "  check " + std::to_string(doctor.size()) + " ok\n";
  m.fakeEnv["VARNO_FAKE_VARNO_OUTPUT_FILE"] = m.writeWork("doctor.txt", doctor);
  for (const char* tool : {"WL_COPY", "XCLIP", "XSEL", "PBCOPY", "CLIP"}) {
    m.fakeEnv[std::string("VARNO_FAKE_") + tool + "_EXIT"] = "1";
  }
  const int master = keep(posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const int terminal = keep(open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC));
  ASSERT_GE(terminal, 0);
  ASSERT_TRUE(fillUp(terminal));
  m.stdoutFd = terminal;

  ASSERT_NO_FATAL_FAILURE(start(".root.txt", {{"VARNO_PANEL_VIEW", "diagnostics"}}));
  PanelProcess& p = panel();
  ASSERT_TRUE(p.waitFor(
                   ".root.txt search -exact {check 0 ok} 1.0",
                   [](const std::string& at) { return !at.empty(); }, 60s)
                  .ok);

  FrozenWindowGuard guard(p, 120s);
  const auto began = Clock::now();
  // The copy runs beside the window, which answers meanwhile; its outcome comes in the bar.
  p.send(".root.h.copy invoke");
  const auto copied = p.waitFor(
      ".root.sb.t cget -text",
      [](const std::string& bar) {
        return bar.starts_with("No clipboard tool found: install wl-clipboard (or xclip). Value: ");
      },
      90s);
  const auto took = Clock::now() - began;
  ASSERT_FALSE(guard.fired()) << "the window froze on the copy";
  EXPECT_TRUE(copied.ok) << copied.last.substr(0, 200);
  // Five failing tools and the escape's bound take seconds; far beyond that, for a loaded
  // machine, is still far short of a copy that waits on the terminal for good.
  EXPECT_LT(took, 60s);
  EXPECT_EQ(p.send("winfo exists .root.txt"), "1");
  p.screenshot("copy-to-a-stalled-terminal");

  (void)p.trySend("focus -force .\nevent generate . <KeyPress-Escape>");
  EXPECT_EQ(p.waitExit(15s), std::optional<int>(0));
}

// Standard error a pipe to a program that stopped reading: the window's own error lines (a
// background error, a script that failed) are given up in time, the window answers, and once the
// pipe is read again the lines come through.
TEST_F(StalledOutput, ErrorLinesToAPipeNobodyReadsNeverFreezeTheWindow) {
  writeMachine(m, MachineShape{});
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
  const int unread = keep(fds[0]);
  m.stderrFd = keep(fds[1]);
  ASSERT_TRUE(fillUp(m.stderrFd));

  ASSERT_NO_FATAL_FAILURE(start(".root.sec"));
  PanelProcess& p = panel();
  struct Line {
    const char* what;
    const char* script;
  };
  for (const Line& l :
       {Line{"a background error", "after 0 {error {failed in the background}}"},
        Line{"a script that failed", "rename varnoSize {}\nvarno::view settings"}}) {
    SCOPED_TRACE(l.what);
    FrozenWindowGuard guard(p, 60s);
    (void)p.trySend(l.script);
    const auto answer = p.trySend("update\nwinfo exists .root");
    ASSERT_FALSE(guard.fired()) << "the window froze on its error line";
    EXPECT_EQ(answer.value_or("error: " + answer.error().message), "1");
  }

  (void)readWaiting(unread);
  p.send("after 0 {error {read again}}");
  std::string err;
  EXPECT_TRUE(eventually([&] {
    err += readWaiting(unread);
    return err.find("varno-panel: read again\n") != std::string::npos;
  })) << err;

  (void)p.trySend("destroy .");
  EXPECT_EQ(p.waitExit(15s), std::optional<int>(0));
}

// Standard error that stopped reading, each way it can: a burst of twenty background errors
// costs the window one wait of the first line's bound, as the lines after it are dropped at once.
TEST_F(StalledOutput, ABurstOfErrorLinesHoldsTheWindowForOneBoundAtMost) {
  writeMachine(m, MachineShape{});
  // A new terminal: the end the panel writes to, and the end nobody reads.
  auto terminal = [this](int& written, int& unread) {
    unread = keep(posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    ASSERT_GE(unread, 0);
    ASSERT_EQ(grantpt(unread), 0);
    ASSERT_EQ(unlockpt(unread), 0);
    written = keep(open(ptsname(unread), O_RDWR | O_NOCTTY | O_CLOEXEC));
    ASSERT_GE(written, 0);
  };
  struct Way {
    const char* name;
    std::function<void(int& written)> make;
  };
  const Way ways[] = {
      {"a pipe nobody reads",
       [this](int& written) {
         int fds[2];
         ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
         keep(fds[0]);
         written = keep(fds[1]);
         ASSERT_TRUE(fillUp(written));
       }},
      {"a terminal nobody reads",
       [&](int& written) {
         int unread = -1;
         ASSERT_NO_FATAL_FAILURE(terminal(written, unread));
         ASSERT_TRUE(fillUp(written));
       }},
      {"a terminal stopped with Ctrl-S",
       [&](int& written) {
         int unread = -1;
         ASSERT_NO_FATAL_FAILURE(terminal(written, unread));
         termios t{};
         ASSERT_EQ(tcgetattr(written, &t), 0);
         t.c_iflag |= IXON;
         ASSERT_EQ(tcsetattr(written, TCSANOW, &t), 0);
         ASSERT_EQ(write(unread, "\x13", 1), 1);
         pollfd room{written, POLLOUT, 0};
         ASSERT_TRUE(eventually([&] { return poll(&room, 1, 0) == 0; }))
             << "the terminal did not stop";
       }},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    ASSERT_NO_FATAL_FAILURE(way.make(m.stderrFd));
    ASSERT_NO_FATAL_FAILURE(start(".root.sec"));
    PanelProcess& p = panel();
    // The longest the window's event loop went without serving events, up to the moment asked.
    p.send(kLoopGapScript);
    FrozenWindowGuard guard(p, 30s);
    p.send("for {set i 0} {$i < 20} {incr i} {after idle [list error \"burst $i\"]}");
    // The errors' report runs when the window is idle next, at the latest in this update.
    const auto gap = p.trySend(
        "update idletasks\n"
        "expr {max($::gap_most, [clock milliseconds] - $::gap_tick)}");
    ASSERT_FALSE(guard.fired()) << "the window froze on the error lines";
    ASSERT_TRUE(gap.has_value()) << gap.error().message;
    // The first line's bound of a second, with room for a loaded machine.
    EXPECT_LT(std::stoi("0" + *gap), 3000) << "the window served no event for " << *gap << " ms";

    (void)p.trySend("destroy .");
    EXPECT_EQ(p.waitExit(15s), std::optional<int>(0));
  }
}

// No display to start on, and standard error a pipe nobody reads: the reason cannot go out, and
// the panel ends all the same.
TEST_F(StalledOutput, WithoutADisplayEndsAlsoWhenItsReasonCannotBeWritten) {
  writeMachine(m, MachineShape{});
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
  keep(fds[0]);
  m.stderrFd = keep(fds[1]);
  ASSERT_TRUE(fillUp(m.stderrFd));
  PanelProcess p(m, {{"DISPLAY", std::nullopt}});
  EXPECT_EQ(p.waitExit(30s), std::optional<int>(2));
}

}  // namespace
}  // namespace varno::testing
