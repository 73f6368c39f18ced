// The real panel on a machine left in a hostile or odd state by the desktop user or a broken
// package: it must neither run what it should not, nor hang, nor stop following the machine.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "e2e_test_base.h"

namespace varno::testing {
namespace {

using namespace std::chrono_literals;

class HostileMachine : public E2ETest {};

// An empty and a relative element of PATH name the working directory, which the desktop user
// (or a download) fills: the programs planted there and below it must never run.
TEST_F(HostileMachine, NeverRunsAProgramFromTheWorkingDirectory) {
  MachineShape shape;
  shape.agentActive = false;  // a fix that goes through the privilege prompt
  writeMachine(m, shape);
  const std::string planted = m.workDir() + "/planted.log";
  for (const std::string dir : {"desk/", "desk/bin/"}) {
    for (const std::string name : {"systemctl", "pacman", "pkexec", "wl-copy"}) {
      const std::string path =
          m.writeWork(dir + name, "#!/bin/sh\necho \"$0 $*\" >>'" + planted + "'\n");
      ::chmod(path.c_str(), 0755);
    }
  }
  m.workingDir = m.workDir() + "/desk";
  ASSERT_NO_FATAL_FAILURE(start(".root.p.f0.b", {{"PATH", ":bin:" + std::string(VARNO_FAKES_DIR) +
                                                              ":/usr/local/bin:/usr/bin:/bin:"}}));
  PanelProcess& p = panel();

  // Copying the mesh address and the agent's fix both reach the fakes on PATH.
  p.send(".root.h.ip.c invoke");
  EXPECT_TRUE(eventually([&] { return m.callsOf("wl-copy").size() == 1; }))
      << "the clipboard tool on PATH never ran";
  p.send(".root.p.f0.b invoke");
  EXPECT_TRUE(eventually([&] { return m.callsOf("pkexec").size() == 1; }))
      << "the prompt on PATH never ran";

  EXPECT_FALSE(m.callsOf("systemctl").empty());
  EXPECT_FALSE(m.callsOf("pacman").empty());
  ASSERT_EQ(m.callsOf("wl-copy").size(), 1u);
  EXPECT_EQ(m.callsOf("wl-copy")[0].input, "10.42.7.19");
  ASSERT_EQ(m.callsOf("pkexec").size(), 1u);
  EXPECT_EQ(m.callsOf("pkexec")[0].argv.at(1), "sh");
  EXPECT_FALSE(std::filesystem::exists(planted)) << readFile(planted);
}

// Files the desktop user owns that would block a reader for ever (a FIFO) or feed it without
// end (a link to /dev/zero): the window appears all the same and calls them unreadable.
TEST_F(HostileMachine, FilesThatNeverEndAreNotRead) {
  writeMachine(m, MachineShape{});
  const std::string npmrc = m.root() + "/home/.npmrc";
  ASSERT_EQ(::mkfifo(npmrc.c_str(), 0644), 0);
  std::filesystem::create_directories(m.etcDir() + "/docker");
  std::filesystem::create_symlink("/dev/zero", m.etcDir() + "/docker/daemon.json");

  ASSERT_NO_FATAL_FAILURE(start(".root.sec"));
  EXPECT_EQ(panel().send(".root.sec.s3.v2 cget -text"), "none configured");
}

// A self-check that prints far more than anyone reads: the diagnostics keep its beginning and
// say that the rest was cut.
TEST_F(HostileMachine, EndlessOutputIsCutWithANote) {
  writeMachine(m, MachineShape{});
  std::string line(79, 'x');
  line += '\n';
  std::string huge;
  huge.reserve(12 * 1024 * 1024);
  huge += "varno doctor 0.9.5\n";
  while (huge.size() < 12 * 1024 * 1024) huge += line;
  m.fakeEnv["VARNO_FAKE_VARNO_OUTPUT_FILE"] = m.writeWork("doctor.txt", huge);

  ASSERT_NO_FATAL_FAILURE(start(".root.a.dia"));
  ASSERT_NO_FATAL_FAILURE(press(".root.a.dia", ".root.txt"));
  PanelProcess& p = panel();
  auto note = p.waitFor(
      ".root.txt search -exact {[output cut at 4 MiB]} 1.0",
      [](const std::string& r) { return !r.empty(); }, 60s);
  EXPECT_TRUE(note.ok) << "no note that the output was cut";
  EXPECT_EQ(p.send(".root.txt get 1.0 {1.0 lineend}"), "varno doctor 0.9.5");
  const std::string chars = p.send(".root.txt count -chars 1.0 end");
  EXPECT_LT(std::stoul(chars.empty() ? "0" : chars), 4u * 1024 * 1024 + 200) << chars;
}

// A service manager that never answers: the window appears all the same, and once it answers
// again the picture follows the machine as before.
TEST_F(HostileMachine, AHungProbeCommandNeitherKeepsTheWindowAwayNorFreezesIt) {
  writeMachine(m, MachineShape{});
  const std::string hang = m.writeWork("systemctl/varno-agentd.hang", "");

  ASSERT_NO_FATAL_FAILURE(start(".root.sec"));
  PanelProcess& p = panel();
  // Queries that were killed count as failed commands.
  EXPECT_EQ(p.send(".root.sec.s3.v0 cget -text"), "not running");

  std::filesystem::remove(hang);
  auto service = p.waitForText(".root.sec.s3.v0 cget -text", "running, starts at boot", 60s);
  EXPECT_TRUE(service.ok) << "still showing: " << service.last;
}

// A service manager that answers nothing at all: the window still comes soon after the start,
// the agent's service reads as not running, and refresh after refresh ends in time, so what
// the window shows stays current.
TEST_F(HostileMachine, AServiceManagerThatNeverAnswersKeepsNeitherTheWindowNorItsRefreshAway) {
  writeMachine(m, MachineShape{});
  m.writeWork("systemctl/hang", "");

  const auto began = std::chrono::steady_clock::now();
  ASSERT_NO_FATAL_FAILURE(start(".root.sec"));
  // Generous for a loaded test machine, and far below one wait per query.
  EXPECT_LT(std::chrono::steady_clock::now() - began, 20s) << "the window came late";
  PanelProcess& p = panel();
  EXPECT_EQ(p.send(".root.sec.s3.v0 cget -text"), "not running");
  EXPECT_EQ(p.send(".root.sec.s3.i0 cget -image"), "ic_fail");

  p.recordEvents();
  const std::string fresh = "bar:Live  ·  updated 0s ago";
  auto refreshes = [&] {
    auto ev = p.events();
    return std::count(ev.begin(), ev.end(), fresh);
  };
  EXPECT_TRUE(eventually([&] { return refreshes() >= 2; }, 40s))
      << "events: " << ::testing::PrintToString(p.events());
  EXPECT_EQ(p.send(".root.sb.t cget -text"), "Live  ·  updated 0s ago");
  EXPECT_EQ(p.send(".root.sec.s3.v0 cget -text"), "not running");
  // One query per gathering waited out its time; the later ones were not started.
  const auto calls = m.callsOf("systemctl");
  EXPECT_GE(calls.size(), 3u);
  for (const auto& c : calls) {
    EXPECT_EQ(c.argv,
              (std::vector<std::string>{"systemctl", "list-unit-files", "wazuh-agent.service"}));
  }
}

// The names of processes, for a failure's message.
std::string names(const std::vector<PanelProcess::Started>& processes) {
  std::string out;
  for (const auto& p : processes) out += std::to_string(p.pid) + " " + p.name + "\n";
  return out;
}

// Expects that nothing the panel started is left running once it has ended.
void expectNothingLeft(PanelProcess& p) {
  std::vector<PanelProcess::Started> left;
  EXPECT_TRUE(eventually(
      [&] {
        left = p.running();
        return left.empty();
      },
      10s))
      << "still running:\n"
      << names(left);
}

// A way the panel ends.
struct Ending {
  const char* way;
  int signal;          // sent to the panel's process group, as a terminal does; 0: none
  const char* script;  // evaluated in the window when no signal is sent
};
const Ending kTerminalClosed{"its terminal closed", SIGHUP, ""};
const Ending kCtrlC{"Ctrl-C", SIGINT, ""};
const Ending kTerm{"SIGTERM", SIGTERM, ""};
const Ending kEscape{"Escape", 0, "focus -force .\nevent generate . <KeyPress-Escape>"};
const Ending kWindowClosed{"the window closed", 0, "destroy ."};

// Ends the panel that way and expects it gone, with nothing it started left running.
void endAndExpectNothingLeft(PanelProcess& p, const Ending& e) {
  if (e.signal != 0) {
    ASSERT_EQ(::kill(-p.pid(), e.signal), 0);
  } else {
    (void)p.trySend(e.script);
  }
  EXPECT_EQ(p.waitExit(15s), std::optional<int>(e.signal != 0 ? -1 : 0));
  expectNothingLeft(p);
}

// A probe that hangs runs in a process group of its own, out of reach of what a terminal sends
// the panel's group; it goes with the panel all the same, whichever way the panel ends.
TEST_F(HostileMachine, NoProbeOutlivesThePanelWhicheverWayItEnds) {
  writeMachine(m, MachineShape{});
  m.writeWork("systemctl/hang", "");
  for (const Ending& c : {kTerminalClosed, kCtrlC, kTerm, kEscape, kWindowClosed}) {
    SCOPED_TRACE(c.way);
    ASSERT_NO_FATAL_FAILURE(start(".root.sec"));
    PanelProcess& p = panel();
    // A query that has just started: seconds are left before its deadline would end it.
    const size_t asked = m.callsOf("systemctl").size();
    ASSERT_TRUE(eventually([&] { return m.callsOf("systemctl").size() > asked; }, 30s));
    ASSERT_FALSE(p.running().empty()) << "no probe in flight";
    ASSERT_NO_FATAL_FAILURE(endAndExpectNothingLeft(p, c));
  }
}

// A self-check that never ends: Refresh after Refresh one collection runs at a time, each ending
// the one before, and none outlives the panel.
TEST_F(HostileMachine, OneDiagnosticsCollectionRunsAtATimeAndNoneOutlivesThePanel) {
  writeMachine(m, MachineShape{});
  m.fakeEnv["VARNO_FAKE_VARNO_HANG"] = m.writeWork("doctor.hang", "");
  for (const Ending& c : {kEscape, kTerm}) {
    SCOPED_TRACE(c.way);
    const size_t before = m.callsOf("varno").size();
    ASSERT_NO_FATAL_FAILURE(start(".root.txt", {{"VARNO_PANEL_VIEW", "diagnostics"}}));
    PanelProcess& p = panel();
    auto collections = [&] {
      const auto running = p.running();
      return std::count_if(running.begin(), running.end(),
                           [](const auto& process) { return process.name == "varno"; });
    };
    for (size_t started = 1; started <= 4; ++started) {
      if (started > 1) p.send(".root.h.ref invoke");
      ASSERT_TRUE(eventually([&] { return m.callsOf("varno").size() >= before + started; }, 30s));
      EXPECT_EQ(collections(), 1) << names(p.running());
    }
    EXPECT_EQ(p.send(".root.txt get 1.0 end-1c"), "Collecting…");
    ASSERT_NO_FATAL_FAILURE(endAndExpectNothingLeft(p, c));
  }
}

// Every signal whose default action ends a process, sent to the panel's group as a terminal or
// `kill` sends it, while a probe (every query of the service manager hangs) and the diagnostics
// (a self-check that hangs) run in groups of their own: they go first, then the panel ends as
// the signal asks. SIGPIPE, which the panel ignores, leaves both running.
TEST_F(HostileMachine, EveryEndingSignalTakesTheProbesAndTheDiagnosticsAlong) {
  writeMachine(m, MachineShape{});
  m.writeWork("systemctl/hang", "");
  m.fakeEnv["VARNO_FAKE_VARNO_HANG"] = m.writeWork("doctor.hang", "");
  // A core-dumping signal leaves no file of several hundred megabytes behind.
  rlimit core{};
  ASSERT_EQ(getrlimit(RLIMIT_CORE, &core), 0);
  core.rlim_cur = 0;
  ASSERT_EQ(setrlimit(RLIMIT_CORE, &core), 0);

  struct Signal {
    std::string name;
    int number;
    bool ends = true;
  };
  std::vector<Signal> signals = {
      {"SIGHUP", SIGHUP},       {"SIGINT", SIGINT},
      {"SIGQUIT", SIGQUIT},     {"SIGILL", SIGILL},
      {"SIGTRAP", SIGTRAP},     {"SIGABRT", SIGABRT},
      {"SIGBUS", SIGBUS},       {"SIGFPE", SIGFPE},
      {"SIGUSR1", SIGUSR1},     {"SIGSEGV", SIGSEGV},
      {"SIGUSR2", SIGUSR2},     {"SIGALRM", SIGALRM},
      {"SIGTERM", SIGTERM},     {"SIGSTKFLT", SIGSTKFLT},
      {"SIGXCPU", SIGXCPU},     {"SIGXFSZ", SIGXFSZ},
      {"SIGVTALRM", SIGVTALRM}, {"SIGPROF", SIGPROF},
      {"SIGIO", SIGIO},         {"SIGPWR", SIGPWR},
      {"SIGSYS", SIGSYS},       {"SIGPIPE", SIGPIPE, false},
  };
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) {
    signals.push_back({"SIGRTMIN+" + std::to_string(sig - SIGRTMIN), sig});
  }

  // A probe and a collection in flight, each in a group of its own, among `all` processes.
  auto bothRun = [](const PanelProcess& p, const std::vector<ProcStat>& all) {
    auto has = [&](const char* name) {
      return std::any_of(all.begin(), all.end(), [&](const ProcStat& process) {
        return process.session == p.pid() && process.state != 'Z' && process.name == name;
      });
    };
    return has("systemctl") && has("varno");
  };
  // Panels side by side, many at a time: each takes seconds to have both in flight.
  constexpr size_t kAtOnce = 27;
  for (size_t first = 0; first < signals.size(); first += kAtOnce) {
    const size_t count = std::min(signals.size() - first, kAtOnce);
    std::vector<std::unique_ptr<PanelProcess>> panels;
    for (size_t i = 0; i < count; ++i) {
      panels.push_back(std::make_unique<PanelProcess>(
          m,
          std::map<std::string, std::optional<std::string>>{{"VARNO_PANEL_VIEW", "diagnostics"}}));
    }
    // Each panel gets its signal once it has both in flight.
    std::vector<bool> sent(count, false);
    const bool allSent = eventually(
        [&] {
          // One look at the process table serves every panel.
          const std::vector<ProcStat> all = processes();
          for (size_t i = 0; i < count; ++i) {
            if (sent[i] || !bothRun(*panels[i], all)) continue;
            const Signal& s = signals[first + i];
            PanelProcess& p = *panels[i];
            EXPECT_EQ(::kill(-p.pid(), s.number), 0) << s.name;
            if (!s.ends) {
              std::this_thread::sleep_for(1s);
              EXPECT_EQ(p.waitExit(0s), std::nullopt) << s.name << " ended the panel";
              // The refresh loop goes on querying, the collection goes on running.
              EXPECT_TRUE(eventually([&] { return bothRun(p, processes()); }, 15s))
                  << s.name << " ended what the panel runs:\n"
                  << names(p.running());
              EXPECT_EQ(::kill(-p.pid(), SIGTERM), 0);
            }
            sent[i] = true;
          }
          return std::find(sent.begin(), sent.end(), false) == sent.end();
        },
        120s);
    for (size_t i = 0; i < count; ++i) {
      const Signal& s = signals[first + i];
      SCOPED_TRACE(s.name);
      PanelProcess& p = *panels[i];
      ASSERT_TRUE(allSent || sent[i]) << "not both in flight:\n"
                                      << names(p.running()) << p.stderrText();
      EXPECT_EQ(p.waitExit(15s), std::optional<int>(-1)) << p.stderrText();
      EXPECT_EQ(p.endSignal(), s.ends ? s.number : SIGTERM);
      expectNothingLeft(p);
    }
  }
}

// The display goes away under the panel (the user logs out, the X server crashes) while a probe
// and the diagnostics hang: the panel ends, and takes them along, also when its standard error is
// a pipe to a program that stopped reading (started with `2>&1 | something`), where Xlib's
// message about the lost display cannot go out.
TEST_F(HostileMachine, NothingThePanelRunsForItselfOutlivesItsDisplay) {
  writeMachine(m, MachineShape{});
  m.writeWork("systemctl/hang", "");
  m.fakeEnv["VARNO_FAKE_VARNO_HANG"] = m.writeWork("doctor.hang", "");
  for (const bool blocked : {false, true}) {
    SCOPED_TRACE(blocked ? "standard error blocked" : "standard error a file");
    int fds[2] = {-1, -1};
    if (blocked) {
      ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
      ASSERT_TRUE(fillUp(fds[1]));
    }
    m.stderrFd = fds[1];
    const size_t asked = m.callsOf("systemctl").size();
    const size_t collected = m.callsOf("varno").size();
    OwnDisplay display;
    ASSERT_FALSE(display.name().empty());
    PanelProcess p(m, {{"DISPLAY", display.name()}, {"VARNO_PANEL_VIEW", "diagnostics"}});
    // The first gathering ends before the window appears; the collection and the refresh loop's
    // first query start only after it.
    ASSERT_TRUE(eventually(
        [&] {
          return m.callsOf("systemctl").size() >= asked + 2 &&
                 m.callsOf("varno").size() > collected;
        },
        60s))
        << p.stderrText();
    ASSERT_FALSE(p.running().empty()) << "nothing in flight";

    display.kill();
    EXPECT_EQ(p.waitExit(15s), std::optional<int>(1)) << p.stderrText();
    if (!blocked) {
      // Xlib's own words, as it would have written them.
      const std::string name = display.name();
      EXPECT_TRUE(std::regex_match(
          p.stderrText(),
          std::regex("X connection to " + name +
                     " broken \\(explicit kill or server shutdown\\)\\.\r\n|"
                     "XIO:  fatal IO error [0-9]+ \\([^)]*\\) on X server \"" +
                     name +
                     "\"\r\n      after [0-9]+ requests \\([0-9]+ known processed\\) with "
                     "[0-9]+ events remaining\\.\r\n")))
          << p.stderrText();
    }
    expectNothingLeft(p);
    for (int fd : fds) {
      if (fd >= 0) close(fd);
    }
  }
}

// An X error that Tk leaves to Xlib (a pixmap taller than the server makes any) while a probe
// hangs: the panel ends as it does when its display goes, with Xlib's report and the probe taken
// along, also when its standard error is a pipe nobody reads, where the report cannot go out.
TEST_F(HostileMachine, AnXErrorEndsThePanelAndWhatItRunsForItself) {
  writeMachine(m, MachineShape{});
  m.writeWork("systemctl/hang", "");
  for (const bool blocked : {false, true}) {
    SCOPED_TRACE(blocked ? "standard error blocked" : "standard error a file");
    int fds[2] = {-1, -1};
    if (blocked) {
      ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
      ASSERT_TRUE(fillUp(fds[1]));
    }
    m.stderrFd = fds[1];
    PanelProcess p(m);
    ASSERT_TRUE(p.connect()) << p.stderrText();
    ASSERT_TRUE(p.waitForWidget(".root.sec"));
    const size_t asked = m.callsOf("systemctl").size();
    ASSERT_TRUE(eventually([&] { return m.callsOf("systemctl").size() > asked; }, 30s));
    ASSERT_FALSE(p.running().empty()) << "no probe in flight";

    // Drawn after the answer, which would otherwise never come.
    (void)p.trySend(
        "after idle {label .tall -text tall; place .tall -x 0 -y 0 -width 10 -height 40000}");
    EXPECT_EQ(p.waitExit(15s), std::optional<int>(1)) << p.stderrText();
    if (!blocked) {
      EXPECT_TRUE(std::regex_match(
          p.stderrText(),
          std::regex("X Error of failed request:  BadAlloc \\(insufficient resources for "
                     "operation\\)\n"
                     "  Major opcode of failed request:  53 \\(X_CreatePixmap\\)\n"
                     "  Serial number of failed request:  [0-9]+\n"
                     "  Current serial number in output stream:  [0-9]+\n")))
          << p.stderrText();
    }
    expectNothingLeft(p);
    for (int fd : fds) {
      if (fd >= 0) close(fd);
    }
  }
}

// A panel killed outright takes nothing along: what it left running, a probe in a group of its
// own among it, the harness kills and reaps once the test is done with the panel.
TEST_F(HostileMachine, WhatAKilledPanelLeftIsReapedAfterIt) {
  writeMachine(m, MachineShape{});
  m.writeWork("systemctl/hang", "");
  std::vector<PanelProcess::Started> left;
  {
    PanelProcess p(m);
    ASSERT_TRUE(eventually([&] { return m.callsOf("systemctl").size() > 0; }, 30s));
    ASSERT_EQ(::kill(p.pid(), SIGKILL), 0);
    ASSERT_EQ(p.waitExit(15s), std::optional<int>(-1));
    left = p.running();
    ASSERT_FALSE(left.empty()) << "the killed panel left no probe running";
  }
  for (const auto& process : left) {
    EXPECT_NE(::kill(process.pid, 0), 0) << process.pid << " " << process.name << " is still there";
  }
}

// Clipboard tools that never end, as when the display server they talk to does not answer, and a
// user who clicks Copy again and again because nothing seems to happen.
struct HungCopy {
  const char* name;
  MachineShape shape;
  const char* view;
  const char* button;
  std::vector<std::string> hung;     // these tools never end
  std::vector<std::string> failing;  // these end with status 1
  std::vector<std::string> ran;      // the tools the copy runs, in order
  std::string outcome;               // the status bar at its end
  Ending ending;
};

void PrintTo(const HungCopy& c, std::ostream* os) { *os << c.name; }

const std::vector<std::string> kTools = {"wl-copy", "xclip", "xsel", "pbcopy", "clip"};

MachineShape notEnrolled() {
  MachineShape shape;
  shape.clientCert = std::nullopt;
  return shape;
}

class HungClipboard : public E2ETest, public ::testing::WithParamInterface<HungCopy> {};

// The window answers within a second all along, twenty clicks run one copy, its outcome comes
// in the status bar, and the panel ends at once while a tool hangs, taking the tool along.
TEST_P(HungClipboard, NeitherFreezesTheWindowNorKeepsThePanel) {
  const HungCopy& c = GetParam();
  writeMachine(m, c.shape);
  auto setting = [](std::string tool) {
    std::replace(tool.begin(), tool.end(), '-', '_');
    std::transform(tool.begin(), tool.end(), tool.begin(), ::toupper);
    return "VARNO_FAKE_" + tool + "_";
  };
  for (const std::string& tool : c.hung) {
    m.fakeEnv[setting(tool) + "HANG"] = m.writeWork(tool + ".hang", "");
  }
  for (const std::string& tool : c.failing) m.fakeEnv[setting(tool) + "EXIT"] = "1";
  ASSERT_NO_FATAL_FAILURE(start(c.button, {{"VARNO_PANEL_VIEW", c.view}}));
  PanelProcess& p = panel();
  if (std::string(c.view) == "diagnostics") {
    // The collection's own status text comes first.
    ASSERT_TRUE(p.waitFor(".root.sb.t cget -text", [](const std::string& t) {
                   return t.starts_with("Collected");
                 }).ok);
  }
  p.recordEvents();

  // The longest the window's event loop went without serving events, from here on: it measures
  // the panel alone, whatever the test's own client and the X server take to pass a message.
  p.send(kLoopGapScript);
  auto answers = [&](const std::string& script) {
    p.send(script);
    const int gap = std::stoi("0" + p.send("set ::gap_most"));
    EXPECT_LT(gap, 1000) << "the window served no event for " << gap << " ms, up to " << script;
    return gap < 1000;
  };
  auto outcomes = [&] {
    const auto ev = p.events();
    return std::count(ev.begin(), ev.end(), "bar:" + c.outcome);
  };
  for (int click = 0; click < 20; ++click) {
    ASSERT_TRUE(answers(std::string(c.button) + " invoke"));
    std::this_thread::sleep_for(100ms);
  }
  const auto end = std::chrono::steady_clock::now() + 60s;
  while (outcomes() == 0 && std::chrono::steady_clock::now() < end) {
    ASSERT_TRUE(answers("update idletasks"));
    std::this_thread::sleep_for(200ms);
  }
  // No more copies after it: the tools ran once each, for all the clicks.
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(outcomes(), 1) << ::testing::PrintToString(p.events());
  std::vector<std::string> ran;
  for (const FakeCall& call : m.calls()) {
    if (std::ranges::find(kTools, call.argv[0]) != kTools.end()) ran.push_back(call.argv[0]);
  }
  EXPECT_EQ(ran, c.ran);

  // One more click, and the panel ends while the copy waits for the first hung tool.
  ASSERT_TRUE(answers(std::string(c.button) + " invoke"));
  const std::string first = c.hung.front();
  ASSERT_TRUE(eventually([&] { return m.callsOf(first).size() == 2; }, 10s));
  const auto running = p.running();
  ASSERT_TRUE(std::any_of(running.begin(), running.end(), [&](const auto& process) {
    return process.name == first;
  })) << names(running);
  (void)p.trySend(c.ending.script);
  EXPECT_EQ(p.waitExit(3s), std::optional<int>(0)) << "the panel did not end at once";
  expectNothingLeft(p);
}

INSTANTIATE_TEST_SUITE_P(
    Copy, HungClipboard,
    ::testing::Values(HungCopy{"MeshAddressXclipHangsXselWorks",
                               MachineShape{},
                               "status",
                               ".root.h.ip.c",
                               {"xclip"},
                               {"wl-copy"},
                               {"wl-copy", "xclip", "xsel"},
                               "Copied mesh address (xsel)",
                               kEscape},
                      HungCopy{"MachineIDEveryToolHangs",
                               notEnrolled(),
                               "join",
                               ".root.s1.f.c",
                               kTools,
                               {},
                               kTools,
                               "No clipboard tool found: install wl-clipboard (or xclip). Value: "
                               "4c1f0a9e7d3b42c8a6e5f1d2b3c4a5e6",
                               kWindowClosed},
                      HungCopy{"DiagnosticsCopyAllTwoToolsHang",
                               MachineShape{},
                               "diagnostics",
                               ".root.h.copy",
                               {"wl-copy", "xclip"},
                               {},
                               {"wl-copy", "xclip", "xsel"},
                               "Copied report (xsel)",
                               kEscape}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace varno::testing
