// The end of the process by Tcl's exit and by the loss of its display, in a child process of the
// test: the commands the panel runs for itself are ended before any exit handler registered
// after the start runs (there, OpenSSL's clean-up would free what a gathering still uses), and
// the process leaves with the status it was given.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <thread>

#include "base/process.h"
#include "e2e_harness.h"
#include "panel/panel.h"
#include "panel/tcl_bridge.h"
#include "support.h"

namespace varno::testing {
namespace {

using namespace std::chrono_literals;

// The probe: a command with a deadline, as the panel runs its probes, still running.
std::optional<pid_t> runningProbe() {
  for (const ProcStat& p : processes()) {
    if (p.ppid == getpid() && p.name == "sleep" && p.state != 'Z') return p.pid;
  }
  return std::nullopt;
}

// An exit handler registered after the start, as a library's is: the process ends with 99
// when it finds the probe running (one ended just now is given a moment).
void probeMustBeGone() {
  for (int i = 0; i < 50 && runningProbe(); ++i) std::this_thread::sleep_for(20ms);
  if (runningProbe()) {
    std::fputs("an exit handler ran while the probe ran\n", stderr);
    std::_Exit(99);
  }
}

// In the child: the panel's endings in place, a probe running and then an exit handler
// registered, `end` ends the process.
[[noreturn]] void endWhileAProbeRuns(const std::function<void()>& end) {
  panel::endCommandsOnEveryEnd();
  std::thread([] { (void)base::runOutputQuiet({"sleep", "60"}, 60s); }).detach();
  std::optional<pid_t> probe;
  for (int i = 0; i < 500 && !(probe = runningProbe()); ++i) std::this_thread::sleep_for(20ms);
  if (!probe) std::_Exit(98);
  std::fprintf(stderr, "probe %d\n", static_cast<int>(*probe));
  std::atexit(probeMustBeGone);
  end();
  for (;;) pause();
}

// Ends a child process by `end` while a probe runs: it must leave with `status`, and no exit
// handler registered after the start may find the probe running; its standard error must hold
// `said`.
void expectEndedBeforeLaterExitHandlers(const std::function<void()>& end, int status,
                                        const std::string& said = "") {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  std::string err;
  EXPECT_EXIT(endWhileAProbeRuns(end), ::testing::ExitedWithCode(status),
              ::testing::Truly([&](const std::string& e) {
                err = e;
                return true;
              }))
      << err;
  std::smatch probe;
  ASSERT_TRUE(std::regex_search(err, probe, std::regex("probe ([0-9]+)"))) << err;
  EXPECT_TRUE(allEnd({static_cast<pid_t>(std::stoi(probe[1]))})) << "the probe outlived it";
  EXPECT_NE(err.find(said), std::string::npos) << err;
}

TEST(Ending, TclsExitEndsTheProbesBeforeAnyLaterExitHandler) {
  expectEndedBeforeLaterExitHandlers(
      [] {
        auto* bridge = panel::TclBridge::create().release();
        (void)bridge->evalScript("exit 3");
      },
      3);
}

TEST(Ending, ALostDisplayEndsTheProbesBeforeAnyLaterExitHandler) {
  expectEndedBeforeLaterExitHandlers(
      [] {
        auto* display = new OwnDisplay();
        if (display->name().empty()) std::_Exit(97);
        setenv("DISPLAY", display->name().c_str(), 1);
        auto* bridge = panel::TclBridge::create().release();
        (void)bridge->evalScript("update");
        display->kill();
      },
      1);
}

// An X error that Tk takes itself (a window to embed in that does not exist) fails that
// command only; one that Tk leaves to the handler it found (a pixmap taller than the server
// makes any) ends the process, with Xlib's report.
TEST(Ending, AnXErrorTkDoesNotTakeEndsTheProbesBeforeAnyLaterExitHandler) {
  expectEndedBeforeLaterExitHandlers(
      [] {
        auto* bridge = panel::TclBridge::create().release();
        auto embedded = bridge->evalScript("toplevel .in -use 0x7ffffff\nupdate");
        if (embedded) std::fprintf(stderr, "%s, and went on\n", embedded->message.c_str());
        (void)bridge->evalScript(
            "label .tall -text tall\n"
            "place .tall -x 0 -y 0 -width 10 -height 40000\n"
            "update");
      },
      1,
      "couldn't create child of window \"0x7ffffff\", and went on\n"
      "X Error of failed request:  BadAlloc (insufficient resources for operation)\n"
      "  Major opcode of failed request:  53 (X_CreatePixmap)\n"
      "  Serial number of failed request:  ");
}

}  // namespace
}  // namespace varno::testing
