#include "base/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/file.h"
#include "base/text.h"
#include "scoped_override.h"
#include "support.h"

namespace varno::base {
namespace {

std::string makeScript(const testing::TempDir& dir, const std::string& name,
                       const std::string& body, mode_t mode = 0755) {
  const std::string path = dir.write(name, "#!/bin/sh\n" + body);
  chmod(path.c_str(), mode);
  return path;
}

TEST(RunOutput, CapturesStandardOutputOnly) {
  auto r = runOutput({"sh", "-c", "echo out; echo err >&2; printf 'no newline'"});
  EXPECT_TRUE(r.ok()) << r.error->message;
  EXPECT_EQ(r.output, "out\nno newline");
}

TEST(RunOutput, StandardInputIsTheNullDevice) {
  auto r = runOutput({"sh", "-c", "readlink /proc/self/fd/0; cat"});
  EXPECT_TRUE(r.ok());
  EXPECT_EQ(r.output, "/dev/null\n");
}

TEST(RunOutput, KeepsArgumentsAsTheyAre) {
  auto r = runOutput({"printf", "%s|", "a b", "", "$HOME", "'\"", "\xc3\xa9"});
  EXPECT_TRUE(r.ok());
  EXPECT_EQ(r.output, "a b||$HOME|'\"|\xc3\xa9|");
}

TEST(RunOutput, LargeOutputIsComplete) {
  auto r =
      runOutput({"sh", "-c", "i=0; while [ $i -lt 20000 ]; do echo 0123456789; i=$((i+1)); done"});
  EXPECT_TRUE(r.ok());
  EXPECT_EQ(r.output.size(), 20000u * 11);
}

// A program that prints without end of sense (a 60 MB self-check) leaves at most the bound and
// a note; it is read to its end, so it finishes and its exit status counts.
TEST(Runner, OutputBeyondTheBoundIsCutWithANote) {
  const std::string bound = std::to_string(kMaxOutput);
  const std::string over = std::to_string(3 * kMaxOutput);
  const std::string atBound = "head -c " + bound + " /dev/zero | tr '\\0' a";
  const std::string beyond = "head -c " + over + " /dev/zero | tr '\\0' a; echo end";
  using Run = RunResult (*)(const std::vector<std::string>&);
  for (Run run : {Run(runOutput),
                  Run([](const std::vector<std::string>& argv) { return runOutputQuiet(argv); }),
                  Run([](const std::vector<std::string>& argv) { return runCombined(argv); })}) {
    auto exact = run({"sh", "-c", atBound});
    EXPECT_TRUE(exact.ok());
    EXPECT_EQ(exact.output, std::string(kMaxOutput, 'a'));

    auto cut = run({"sh", "-c", beyond + "; exit 3"});
    ASSERT_FALSE(cut.ok());
    EXPECT_EQ(cut.error->message, "exit status 3");
    EXPECT_EQ(cut.output, std::string(kMaxOutput, 'a') + "\n[output cut at 4 MiB]");
  }
}

// A program that never ends (a wedged service manager) must not hold up its caller: after the
// time-out it is killed and reaped, silent or not, with its output open or closed.
TEST(RunOutputQuiet, ATimeOutKillsAndReapsAProgramThatDoesNotEnd) {
  testing::TempDir dir;
  const std::string pidFile = dir.path() + "/pid";
  for (const char* rest : {"exec sleep 60", "exec >/dev/null; exec sleep 60", "exec yes"}) {
    SCOPED_TRACE(rest);
    auto r = runOutputQuiet({"sh", "-c", "echo $$ >'" + pidFile + "'; " + rest},
                            std::chrono::milliseconds(300));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error->message, "exec: \"sh\": timed out, killed");
    EXPECT_EQ(r.error->sysErrno, ETIMEDOUT);
    const pid_t pid = static_cast<pid_t>(std::stol(readFile(pidFile).value_or("0")));
    ASSERT_GT(pid, 0);
    EXPECT_NE(kill(pid, 0), 0) << "still there, or not reaped";
    EXPECT_TRUE(testing::zombieChildren().empty());
  }

  // Programs that end in time are unaffected.
  auto ok = runOutputQuiet({"sh", "-c", "echo active"}, std::chrono::seconds(5));
  EXPECT_TRUE(ok.ok());
  EXPECT_EQ(ok.output, "active\n");
  auto failed = runOutputQuiet({"sh", "-c", "echo inactive; exit 3"}, std::chrono::seconds(5));
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error->message, "exit status 3");
  EXPECT_EQ(failed.output, "inactive\n");
}

// What a timed-out program started goes with it, whether it holds the output open or not.
TEST(RunOutputQuiet, ATimeOutKillsEverythingTheProgramStarted) {
  using namespace std::chrono_literals;
  testing::TempDir dir;
  const std::string pids = dir.path() + "/pids";
  const auto run = [&](std::chrono::milliseconds deadline) {
    std::filesystem::remove(pids);
    return runOutputQuiet({"sh", "-c",
                           "sleep 60 & echo $! >>'" + pids +
                               "'; sleep 60 >/dev/null & echo $! >>'" + pids + "'; exec sleep 60"},
                          deadline);
  };
  // The program must have started both before its time is up: on a loaded machine sh may take
  // longer than a short deadline to get there, and is given a longer one.
  auto r = run(300ms);
  for (auto longer : {3000ms, 30000ms}) {
    if (testing::pidsIn(pids).size() == 2) break;
    EXPECT_TRUE(testing::allEnd(testing::pidsIn(pids))) << "what the program started still runs";
    r = run(longer);
  }
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error->message, "exec: \"sh\": timed out, killed");
  const std::vector<pid_t> started = testing::pidsIn(pids);
  ASSERT_EQ(started.size(), 2u);
  EXPECT_TRUE(testing::allEnd(started)) << "a background process of the program still runs";
  EXPECT_TRUE(testing::zombieChildren().empty());
}

// A program that ends at once but leaves a background process holding its output is answered
// as it ended: its own status and output, not a time-out. What it left running goes.
TEST(RunOutputQuiet, AProgramThatEndedIsNotWaitedForPastItsEnd) {
  testing::TempDir dir;
  const std::string pidFile = dir.path() + "/pid";
  const std::string background = "sleep 60 & echo $! >'" + pidFile + "'; ";
  struct Case {
    std::string script;
    std::string message;  // empty: success
    std::string output;
  } cases[] = {
      {"echo active; " + background, "", "active\n"},
      {"echo inactive; " + background + "exit 3", "exit status 3", "inactive\n"},
      {background + "printf '%s' \"$(seq 1 20000)\"; kill -TERM $$", "signal: Terminated",
       trim(runOutput({"seq", "1", "20000"}).output)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script.substr(0, 60));
    auto r = runOutputQuiet({"sh", "-c", c.script}, std::chrono::seconds(5));
    if (c.message.empty()) {
      EXPECT_TRUE(r.ok()) << r.error->message;
    } else {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error->message, c.message);
    }
    EXPECT_EQ(r.output, c.output);
    const pid_t left = static_cast<pid_t>(std::stol(readFile(pidFile).value_or("0")));
    ASSERT_GT(left, 0);
    EXPECT_TRUE(testing::allEnd({left})) << "the background process still runs";
    EXPECT_TRUE(testing::zombieChildren().empty());
  }
}

// Calls of a poll that a test put in the runner's place.
std::atomic<int> pollCalls{0};

// poll itself may fail while the runner waits: short of memory, or interrupted by a signal. The
// runner neither spins until the deadline nor loses what the program wrote last: it looks at the
// pipe and the child between short sleeps, and tries an interrupted poll again.
TEST(RunOutputQuiet, AFailingPollNeitherSpinsNorLosesOutput) {
  struct Case {
    const char* name;
    int (*poll)(pollfd*, nfds_t, int);
  } cases[] = {
      {"always out of memory",
       [](pollfd*, nfds_t, int) {
         ++pollCalls;
         errno = ENOMEM;
         return -1;
       }},
      {"interrupted every other time",
       [](pollfd* fds, nfds_t n, int timeout) {
         if (++pollCalls % 2 == 1) {
           errno = EINTR;
           return -1;
         }
         return ::poll(fds, n, timeout);
       }},
  };
  // Written in one go right before the end: the pipe still holds most of it when the child ends.
  const std::string last(60'000, '\0');
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    pollCalls = 0;
    testing::ScopedOverride failing(runnerPoll, c.poll);
    auto r = runOutputQuiet({"sh", "-c",
                             "echo first; sleep 0.2; echo second; sleep 0.2; "
                             "exec dd if=/dev/zero bs=60000 count=1 status=none"},
                            std::chrono::seconds(30));
    EXPECT_TRUE(r.ok()) << r.error->message;
    EXPECT_TRUE(r.output == "first\nsecond\n" + last)
        << r.output.size() << " bytes: " << r.output.substr(0, 20);
    // A spinning wait calls poll millions of times in the half second the program runs.
    EXPECT_LT(pollCalls.load(), 2000);
    EXPECT_TRUE(testing::zombieChildren().empty());
  }
}

// At the end of the process every command with a deadline that still runs goes, with all it
// started, and none starts any more; the commands without one (what the user asked for) run on,
// and so does what a command with a deadline that ended in time left to run on its own (the
// server of a clipboard tool).
TEST(KillCommandsWithDeadline, EndsTheCommandsWithADeadlineOnly) {
  // No command with a deadline starts afterwards: in a process of its own.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        testing::TempDir dir;
        const std::string probe = dir.path() + "/probe";
        const std::string asked = dir.path() + "/asked";
        std::thread([&] {
          (void)runOutputQuiet(
              {"sh", "-c",
               "sleep 60 & echo $! >>'" + probe + "'; echo $$ >>'" + probe + "'; exec sleep 60"},
              std::chrono::seconds(60));
        }).detach();
        std::thread([&] {
          (void)runStatus({"sh", "-c", "echo $$ >>'" + probe + "'; exec sleep 60"},
                          std::string("text"), std::chrono::seconds(60));
        }).detach();
        const std::string askedScript = "echo $$ >>'" + asked + "'; exec sleep 60";
        std::thread([&] { (void)runCombined({"sh", "-c", askedScript}); }).detach();
        std::thread([&] { (void)runStatus({"sh", "-c", askedScript}); }).detach();
        const bool served = !runStatus(
            {"sh", "-c", "sleep 60 </dev/null >/dev/null 2>&1 & echo $! >>'" + asked + "'"},
            std::string("text"), std::chrono::seconds(5));
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!served || testing::pidsIn(probe).size() < 3 || testing::pidsIn(asked).size() < 3) {
          if (std::chrono::steady_clock::now() >= until) {
            std::fputs("the commands did not start\n", stderr);
            std::_Exit(2);
          }
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }

        killCommandsWithDeadline();
        const RunResult late = runOutputQuiet({"true"}, std::chrono::seconds(5));
        const bool probesEnded = testing::allEnd(testing::pidsIn(probe));
        const auto askedPids = testing::pidsIn(asked);
        const bool askedRun = std::none_of(askedPids.begin(), askedPids.end(), testing::hasEnded);
        for (pid_t pid : askedPids) kill(pid, SIGKILL);
        const bool refused = !late.ok() && late.error->sysErrno == ECANCELED;
        if (!probesEnded) std::fputs("a command with a deadline still runs\n", stderr);
        if (!askedRun) std::fputs("a command without a deadline was ended\n", stderr);
        if (!refused) std::fputs("a command with a deadline started after the end\n", stderr);
        std::_Exit(probesEnded && askedRun && refused ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// A stop ends a command with a deadline long before its deadline, with all it started, and
// every command run with it afterwards as it starts.
TEST(RunCombined, AStopEndsTheCommandsRunWithItAtOnce) {
  using namespace std::chrono_literals;
  testing::TempDir dir;
  const std::string pids = dir.path() + "/pids";
  const std::vector<std::string> argv = {
      "sh", "-c",
      "echo $$ >>'" + pids + "'; sleep 600 & echo $! >>'" + pids + "'; echo begun; wait"};
  Stop stop;
  auto running = std::async(std::launch::async, [&] { return runCombined(argv, 600s, &stop); });
  const auto until = std::chrono::steady_clock::now() + 20s;
  while (testing::pidsIn(pids).size() < 2 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(10ms);
  ASSERT_EQ(testing::pidsIn(pids).size(), 2u) << "the command did not start";
  stop.request();
  const bool ended = running.wait_for(20s) == std::future_status::ready;
  if (!ended) kill(testing::pidsIn(pids)[0], SIGKILL);
  ASSERT_TRUE(ended) << "the stop did not end the command";
  const RunResult r = running.get();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error->message, "exec: \"sh\": stopped, killed");
  EXPECT_EQ(r.error->sysErrno, ECANCELED);
  EXPECT_EQ(r.output, "begun\n");
  EXPECT_TRUE(testing::allEnd(testing::pidsIn(pids))) << "the command or its child still runs";

  std::filesystem::remove(pids);
  const RunResult late = runCombined(argv, 600s, &stop);
  ASSERT_FALSE(late.ok());
  EXPECT_EQ(late.error->sysErrno, ECANCELED);
  EXPECT_TRUE(testing::allEnd(testing::pidsIn(pids)));
  EXPECT_TRUE(testing::zombieChildren().empty());
}

// Without a deadline a program is over when it ends, not when its output closes: a process it
// left behind holding its output (a daemon a tool started) or its unread input runs on, and the
// caller has the program's own status and all it wrote at once, in every mode of the runner.
TEST(Runner, WithoutADeadlineAProgramIsOverWhenItEnds) {
  using namespace std::chrono_literals;
  testing::TempDir dir;
  const std::string pidFile = dir.path() + "/left";
  // The shell gives a background process /dev/null for input unless it is handed over by hand.
  const std::string leave = "exec 3<&0; sleep 600 <&3 3<&- & echo $! >'" + pidFile + "'; ";
  const std::string many = runOutput({"seq", "1", "20000"}).output;
  struct Case {
    std::string name;
    std::function<RunResult()> run;
    std::string message;  // empty: success
    std::string output;
  };
  const Case cases[] = {
      {"output",
       [&] {
         return runOutput({"sh", "-c", "echo enrolled; " + leave});
       },
       "", "enrolled\n"},
      {"combined, failing",
       [&] {
         return runCombined(
             {"sh", "-c", "echo certificate service unreachable >&2; " + leave + "exit 1"});
       },
       "exit status 1", "certificate service unreachable\n"},
      // More than a pipe holds, partly written after the process was left.
      {"combined, long",
       [&] {
         return runCombined({"sh", "-c", leave + "seq 1 20000"});
       },
       "", many},
      {"status with input it never reads",
       [&] {
         return RunResult{"", runStatus({"sh", "-c", leave + "exit 4"}, std::string(1 << 20, 'x'))};
       },
       "exit status 4", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(pidFile);
    auto running = std::async(std::launch::async, c.run);
    // Generous: the program itself ends at once; the process it left would hold on for minutes.
    const bool returned = running.wait_for(10s) == std::future_status::ready;
    const auto left = testing::pidsIn(pidFile);
    const bool leftRuns = left.size() == 1 && !testing::hasEnded(left[0]);
    // Which lets a run that waits for the output to close return too.
    for (pid_t pid : left) kill(pid, SIGKILL);
    EXPECT_TRUE(returned) << "waited for the output to close";
    const RunResult r = running.get();
    if (c.message.empty()) {
      EXPECT_TRUE(r.ok()) << r.error->message;
    } else {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error->message, c.message);
    }
    EXPECT_EQ(r.output, c.output);
    EXPECT_TRUE(leftRuns) << "what the program left was ended";
    EXPECT_TRUE(testing::zombieChildren().empty());
  }
}

// Waits, with a generous bound for a loaded machine, until `cond` holds; whether it does.
bool holdsSoon(const std::function<bool()>& cond) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!cond()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// Descriptors of this process open on the pipe or file that /proc names `target`.
int openOn(const std::string& target) {
  int n = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    if (std::filesystem::read_symlink(entry.path(), ec).string() == target) ++n;
  }
  return n;
}

// What a program without a deadline left behind holding its output (a helper, a daemon that
// logs there) goes on writing after the run has returned, far more than a pipe holds, and
// finishes its work: it never dies of a closed pipe. Once it has closed the output, nothing of
// the pipe stays open here, and no thread per run stays either.
TEST(Runner, WithoutADeadlineWhatAProgramLeftWritesOnToItsEnd) {
  using namespace std::chrono_literals;
  const auto threads = [] {
    return std::distance(std::filesystem::directory_iterator("/proc/self/task"),
                         std::filesystem::directory_iterator());
  };
  // After the first run, which may start threads that serve every later one (a sanitizer's too).
  std::optional<long> threadsAfterFirst;
  testing::TempDir dir;
  const std::string pidFile = dir.path() + "/left";
  const std::string release = dir.path() + "/release";
  const std::string done = dir.path() + "/done";
  // A line every 50 ms until released, then a megabyte at once, then a mark of its end.
  const std::string leave = "( while [ ! -e '" + release +
                            "' ]; do echo tick; sleep 0.05; done; "
                            "head -c 1048576 /dev/zero && echo done >'" +
                            done + "' ) & echo $! >'" + pidFile + "'; ";
  struct Case {
    std::string name;
    std::function<RunResult()> run;
    std::string message;  // empty: success
  };
  const Case cases[] = {
      {"output",
       [&] {
         return runOutput({"sh", "-c", leave + "echo started"});
       },
       ""},
      {"combined, failing",
       [&] {
         return runCombined({"sh", "-c", leave + "echo started >&2; exit 1"});
       },
       "exit status 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(pidFile);
    std::filesystem::remove(release);
    std::filesystem::remove(done);
    // Whatever the test finds, what the program left goes with it.
    struct Killer {
      const std::string& file;
      ~Killer() {
        for (pid_t pid : testing::pidsIn(file)) kill(pid, SIGKILL);
      }
    } killer{pidFile};
    auto running = std::async(std::launch::async, c.run);
    if (running.wait_for(60s) != std::future_status::ready) {
      for (pid_t pid : testing::pidsIn(pidFile)) kill(pid, SIGKILL);
      FAIL() << "waited for the output to close";
    }
    const RunResult r = running.get();
    const auto left = testing::pidsIn(pidFile);
    ASSERT_EQ(left.size(), 1u);
    // It cannot end before it is released.
    EXPECT_FALSE(testing::hasEnded(left[0])) << "what the program left was ended";
    std::error_code ec;
    const std::string pipe =
        std::filesystem::read_symlink("/proc/" + std::to_string(left[0]) + "/fd/1", ec).string();
    if (c.message.empty()) {
      EXPECT_TRUE(r.ok()) << r.error->message;
    } else {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error->message, c.message);
    }
    // What the process left wrote meanwhile may be there too, but nothing else.
    const auto lines = split(trim(r.output), '\n');
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "started"), 1) << r.output;
    EXPECT_TRUE(std::all_of(lines.begin(), lines.end(), [](const std::string& l) {
      return l == "started" || l == "tick";
    })) << r.output;

    std::ofstream(release).put('\n');
    EXPECT_TRUE(holdsSoon([&] { return testing::hasEnded(left[0]); }));
    EXPECT_TRUE(std::filesystem::exists(done)) << "what the program left died before its end";
    EXPECT_TRUE(pipe.starts_with("pipe:")) << pipe;
    EXPECT_TRUE(holdsSoon([&] { return openOn(pipe) == 0; })) << "the output stays open";
    // None is kept per run.
    if (!threadsAfterFirst) {
      threadsAfterFirst = threads();
    } else {
      EXPECT_TRUE(holdsSoon([&] { return threads() <= *threadsAfterFirst; }))
          << threads() << " threads, " << *threadsAfterFirst << " after the first run";
    }
  }
  EXPECT_TRUE(testing::zombieChildren().empty());
}

TEST(RunCombined, KeepsTheOrderOfBothStreams) {
  auto r = runCombined({"sh", "-c", "echo a; echo b >&2; echo c; echo d >&2"});
  EXPECT_TRUE(r.ok());
  EXPECT_EQ(r.output, "a\nb\nc\nd\n");
}

TEST(RunCombined, FailureKeepsTheOutput) {
  auto r = runCombined({"sh", "-c", "echo x; echo y >&2; exit 3"});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error->message, "exit status 3");
  EXPECT_EQ(r.output, "x\ny\n");
}

TEST(Runner, ExitStatusAndSignals) {
  struct Case {
    std::vector<std::string> argv;
    std::string message;  // empty: success
  } cases[] = {
      {{"true"}, ""},
      {{"false"}, "exit status 1"},
      {{"sh", "-c", "exit 255"}, "exit status 255"},
      {{"sh", "-c", "kill -9 $$"}, "signal: Killed"},
      {{"sh", "-c", "kill -TERM $$"}, "signal: Terminated"},
  };
  for (const auto& c : cases) {
    const std::string what = c.argv.back();
    auto out = runOutput(c.argv);
    auto comb = runCombined(c.argv);
    auto status = runStatus(c.argv);
    if (c.message.empty()) {
      EXPECT_TRUE(out.ok()) << what;
      EXPECT_TRUE(comb.ok()) << what;
      EXPECT_FALSE(status.has_value()) << what;
    } else {
      ASSERT_FALSE(out.ok()) << what;
      ASSERT_FALSE(comb.ok()) << what;
      ASSERT_TRUE(status.has_value()) << what;
      EXPECT_EQ(out.error->message, c.message);
      EXPECT_EQ(comb.error->message, c.message);
      EXPECT_EQ(status->message, c.message);
    }
  }
}

TEST(Runner, MissingProgram) {
  const std::string want = "exec: \"varno-no-such-program\": executable file not found in $PATH";
  auto out = runOutput({"varno-no-such-program", "x"});
  ASSERT_FALSE(out.ok());
  EXPECT_EQ(out.error->message, want);
  EXPECT_TRUE(out.error->notFound());
  EXPECT_EQ(out.output, "");

  auto comb = runCombined({"varno-no-such-program"});
  ASSERT_FALSE(comb.ok());
  EXPECT_EQ(comb.error->message, want);

  auto status = runStatus({"varno-no-such-program"}, std::string("input"));
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(status->message, want);

  auto detached = startDetached({"varno-no-such-program"});
  ASSERT_TRUE(detached.has_value());
  EXPECT_TRUE(detached->notFound());

  auto bySlash = runOutput({"/nonexistent/varno-prog"});
  ASSERT_FALSE(bySlash.ok());
  EXPECT_TRUE(bySlash.error->notFound());
  EXPECT_NE(bySlash.error->message.find("\"/nonexistent/varno-prog\""), std::string::npos);

  EXPECT_FALSE(runOutput({}).ok());
  EXPECT_TRUE(runStatus({""}).has_value());
}

TEST(Runner, ProgramThatCannotBeStarted) {
  testing::TempDir dir;
  const std::string plain = makeScript(dir, "plain", "echo hi\n", 0644);
  auto r = runOutput({plain});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error->sysErrno, EACCES);
  EXPECT_EQ(r.error->message, "exec: " + quoteLiteral(plain) + ": Permission denied");

  // No interpreter line and not a binary: the kernel refuses it.
  const std::string garbage = dir.write("garbage", "\x01\x02\x03\x04");
  chmod(garbage.c_str(), 0755);
  auto g = runStatus({garbage});
  ASSERT_TRUE(g.has_value());
  EXPECT_EQ(g->sysErrno, ENOEXEC);
}

TEST(Runner, FindsProgramsOnThePath) {
  testing::TempDir dir;
  makeScript(dir, "varno-fake", "echo \"fake $*\"\n");
  testing::ScopedEnv path("PATH", dir.path() + ":/usr/bin:/bin");
  auto r = runOutput({"varno-fake", "one", "two"});
  EXPECT_TRUE(r.ok());
  EXPECT_EQ(r.output, "fake one two\n");
}

TEST(RunStatus, OutputGoesNowhereAndInputIsFed) {
  testing::TempDir dir;
  const std::string file = dir.path() + "/got";
  auto e = runStatus({"sh", "-c",
                      "cat > \"$0\"; echo lost; echo lost >&2; o=$(readlink /proc/$$/fd/1 "
                      "/proc/$$/fd/2); echo $o >> \"$0\"",
                      file},
                     std::string("line 1\nline 2"));
  EXPECT_FALSE(e.has_value()) << e->message;
  EXPECT_EQ(readFile(file).value_or("?"), "line 1\nline 2/dev/null /dev/null\n");

  e = runStatus({"sh", "-c", "readlink /proc/self/fd/0 > \"$0\"; cat >> \"$0\"", file});
  EXPECT_FALSE(e.has_value());
  EXPECT_EQ(readFile(file).value_or("?"), "/dev/null\n");

  // An empty text still gives the program a pipe that ends at once.
  e = runStatus({"sh", "-c", "wc -c > \"$0\"", file}, std::string());
  EXPECT_FALSE(e.has_value());
  EXPECT_EQ(trim(readFile(file).value_or("?")), "0");
}

TEST(RunStatus, LargeInputDoesNotBlock) {
  testing::TempDir dir;
  const std::string file = dir.path() + "/got";
  std::string big;
  for (int i = 0; i < 300'000; ++i) big += static_cast<char>('a' + i % 26);
  auto e = runStatus({"sh", "-c", "cat > \"$0\"", file}, big);
  EXPECT_FALSE(e.has_value());
  EXPECT_EQ(readFile(file).value_or("?"), big);
}

TEST(RunStatus, ProgramThatIgnoresItsInput) {
  // The reader is gone before all is written: no SIGPIPE may end us, the status still counts.
  const std::string big(1 << 20, 'x');
  EXPECT_FALSE(runStatus({"true"}, big).has_value());
  auto e = runStatus({"sh", "-c", "exit 4"}, big);
  ASSERT_TRUE(e.has_value());
  EXPECT_EQ(e->message, "exit status 4");
  EXPECT_EQ(runCombined({"echo", "still here"}).output, "still here\n");
}

// With a deadline the input goes out as the program takes it: whole to one that reads it, and
// neither a program that never reads nor one that never ends holds its caller past the deadline.
TEST(RunStatus, WithATimeOutTheInputAndTheWaitAreBounded) {
  using namespace std::chrono_literals;
  testing::TempDir dir;
  const std::string file = dir.path() + "/got";
  std::string big;
  for (int i = 0; i < 300'000; ++i) big += static_cast<char>('a' + i % 26);
  auto e = runStatus({"sh", "-c", "cat > \"$0\"", file}, big, 10s);
  EXPECT_FALSE(e.has_value()) << e->message;
  EXPECT_EQ(readFile(file).value_or("?"), big);
  e = runStatus({"sh", "-c", "readlink /proc/self/fd/0 > \"$0\"", file}, std::nullopt, 10s);
  EXPECT_FALSE(e.has_value()) << e->message;
  EXPECT_EQ(readFile(file).value_or("?"), "/dev/null\n");
  e = runStatus({"sh", "-c", "exit 4"}, std::string(1 << 20, 'x'), 10s);
  ASSERT_TRUE(e.has_value());
  EXPECT_EQ(e->message, "exit status 4");

  // More input than a pipe holds, to programs that never read it and never end.
  const std::string pids = dir.path() + "/pids";
  struct Case {
    std::string rest;
    size_t started;  // the process ids the program writes before it waits
  };
  for (const Case& c :
       {Case{"exec sleep 60", 1}, Case{"sleep 60 & echo $! >>'" + pids + "'; wait", 2}}) {
    SCOPED_TRACE(c.rest);
    const auto run = [&](std::chrono::milliseconds deadline) {
      std::filesystem::remove(pids);
      return runStatus({"sh", "-c", "echo $$ >>'" + pids + "'; " + c.rest},
                       std::string(1 << 20, 'x'), deadline);
    };
    // On a loaded machine sh may not have written its ids by a short deadline: a longer one.
    e = run(300ms);
    for (auto longer : {3000ms, 30000ms}) {
      if (testing::pidsIn(pids).size() == c.started) break;
      EXPECT_TRUE(testing::allEnd(testing::pidsIn(pids))) << "the program or its child still runs";
      e = run(longer);
    }
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->message, "exec: \"sh\": timed out, killed");
    EXPECT_EQ(e->sysErrno, ETIMEDOUT);
    EXPECT_EQ(testing::pidsIn(pids).size(), c.started);
    EXPECT_TRUE(testing::allEnd(testing::pidsIn(pids))) << "the program or its child still runs";
  }
  EXPECT_TRUE(testing::zombieChildren().empty());
  sigset_t pending;
  sigpending(&pending);
  EXPECT_FALSE(sigismember(&pending, SIGPIPE));
}

// A clipboard tool leaves a process behind that serves the clipboard: with a deadline, one that
// ends in time keeps it, or the clipboard would be empty again at once.
TEST(RunStatus, AProgramThatEndsInTimeKeepsWhatItLeftRunning) {
  testing::TempDir dir;
  const std::string file = dir.path() + "/server";
  auto e = runStatus(
      {"sh", "-c", "cat >/dev/null; sleep 60 </dev/null >/dev/null 2>&1 & echo $! >'" + file + "'"},
      std::string("10.42.7.19"), std::chrono::seconds(10));
  EXPECT_FALSE(e.has_value()) << e->message;
  const auto server = testing::pidsIn(file);
  ASSERT_EQ(server.size(), 1u);
  EXPECT_FALSE(testing::hasEnded(server[0]));
  kill(server[0], SIGKILL);
}

TEST(StartDetached, RunsTheProgramAndLeavesNoZombie) {
  testing::TempDir dir;
  const std::string file = dir.path() + "/ran";
  ASSERT_FALSE(startDetached({"sh", "-c", "echo ran > \"$0\"", file}).has_value());
  ASSERT_FALSE(startDetached({"false"}).has_value());

  // Wait for the program's effect and for the reaper, with a generous bound.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    if (readFile(file).value_or("") == "ran\n" && testing::zombieChildren().empty()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(readFile(file).value_or(""), "ran\n");
  EXPECT_TRUE(testing::zombieChildren().empty());
}

TEST(StartDetached, ReturnsBeforeTheProgramEnds) {
  testing::TempDir dir;
  const std::string fifo = dir.path() + "/gate";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // The child blocks until we open the FIFO for writing; had startDetached waited, we
  // would never get here.
  ASSERT_FALSE(startDetached({"sh", "-c", "read x < \"$0\"", fifo}).has_value());
  const int fd = open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, "go\n", 3), 3);
  close(fd);
}

TEST(Runner, NoDescriptorLeaksIntoChildren) {
  testing::TempDir dir;
  // An inheritable descriptor of our own, as careless code elsewhere might leave one.
  const int raw = open(dir.write("leak", "x").c_str(), O_RDONLY);
  ASSERT_GE(raw, 0);
  ASSERT_EQ(dup2(raw, 77), 77);
  close(raw);

  auto r = runOutput({"ls", "/proc/self/fd"});
  close(77);
  ASSERT_TRUE(r.ok());
  std::set<std::string> fds;
  for (const auto& line : split(trim(r.output), '\n')) fds.insert(line);
  // 0..2, and the directory ls itself has open while listing.
  EXPECT_EQ(fds, (std::set<std::string>{"0", "1", "2", "3"})) << r.output;
}

TEST(Runner, ConcurrentRunsKeepTheirOwnOutput) {
  // A pipe end leaking into a sibling started by another thread would hold back its
  // reader's end of file until that sibling ended, or mix outputs.
  std::vector<std::thread> threads;
  std::vector<int> good(8, 0);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([t, &good] {
      for (int i = 0; i < 15; ++i) {
        const std::string word = std::to_string(t) + "-" + std::to_string(i);
        auto r = (i % 2 == 0) ? runOutput({"sh", "-c", "echo \"$0\"; sleep 0.01", word})
                              : runCombined({"sh", "-c", "echo \"$0\" >&2", word});
        if (r.ok() && r.output == word + "\n") ++good[t];
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < 8; ++t) EXPECT_EQ(good[t], 15) << "thread " << t;
}

TEST(LookPath, SearchesThePathInOrder) {
  testing::TempDir dir;
  const std::string first = dir.path() + "/first";
  const std::string second = dir.path() + "/second";
  const std::string third = dir.path() + "/third";
  makeScript(dir, "first/tool", "", 0644);                // not executable: passed over
  std::filesystem::create_directories(second + "/tool");  // a directory: passed over
  const std::string want = makeScript(dir, "third/tool", "");
  makeScript(dir, "third/other", "");

  testing::ScopedEnv path("PATH", first + ":" + second + ":" + third);
  auto got = lookPath("tool");
  ASSERT_TRUE(got.has_value()) << got.error().message;
  EXPECT_EQ(*got, want);

  auto missing = lookPath("nothing-here");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().message, "exec: \"nothing-here\": executable file not found in $PATH");
  EXPECT_EQ(missing.error().sysErrno, ENOENT);

  testing::ScopedEnv unset("PATH", std::nullopt);
  EXPECT_FALSE(lookPath("sh").has_value());
}

TEST(LookPath, NameWithSlashIsTestedDirectly) {
  testing::TempDir dir;
  const std::string exe = makeScript(dir, "exe", "");
  const std::string plain = makeScript(dir, "plain", "", 0644);
  testing::ScopedEnv path("PATH", "/nonexistent");
  EXPECT_EQ(lookPath(exe).value_or("?"), exe);

  auto p = lookPath(plain);
  ASSERT_FALSE(p.has_value());
  EXPECT_EQ(p.error().sysErrno, EACCES);

  auto d = lookPath(dir.path());
  ASSERT_FALSE(d.has_value());
  EXPECT_EQ(d.error().sysErrno, EACCES);

  auto m = lookPath(dir.path() + "/missing");
  ASSERT_FALSE(m.has_value());
  EXPECT_TRUE(m.error().notFound());
}

// A program planted in the working directory (or below it) must never be taken for the one the
// PATH names: empty and relative elements are skipped, whatever their place.
TEST(LookPath, OnlyAbsoluteDirectoriesAreSearched) {
  testing::TempDir dir;
  const std::string marker = dir.path() + "/planted-ran";
  for (const char* planted : {"tool", "bin/tool", "sub/bin/tool"})
    makeScript(dir, planted, "touch '" + marker + "'\n");
  const std::string real = makeScript(dir, "real/tool", "echo real\n");
  const std::string realDir = dir.path() + "/real";
  const std::string old = std::filesystem::current_path();
  ASSERT_EQ(chdir(dir.path().c_str()), 0);

  for (const std::string& list :
       {":" + realDir, "::" + realDir, "/nonexistent::" + realDir, ".:" + realDir, "./:" + realDir,
        "bin:" + realDir, "./bin:" + realDir, "sub/bin:" + realDir,
        "../" + std::filesystem::path(dir.path()).filename().string() + ":" + realDir}) {
    SCOPED_TRACE("PATH=" + list);
    testing::ScopedEnv path("PATH", list);
    EXPECT_EQ(lookPath("tool").value_or("?"), real);
    EXPECT_EQ(runOutput({"tool"}).output, "real\n");
  }
  for (const std::string& list : {std::string(""), std::string(":"), std::string("."),
                                  std::string("bin:sub/bin"), std::string("/nonexistent:")}) {
    SCOPED_TRACE("PATH=" + list);
    testing::ScopedEnv path("PATH", list);
    auto got = lookPath("tool");
    ASSERT_FALSE(got.has_value()) << *got;
    EXPECT_EQ(got.error().message, "exec: \"tool\": executable file not found in $PATH");
    EXPECT_FALSE(runOutput({"tool"}).ok());
  }
  ASSERT_EQ(chdir(old.c_str()), 0);
  EXPECT_FALSE(std::filesystem::exists(marker)) << "a planted program ran";
}

}  // namespace
}  // namespace varno::base
