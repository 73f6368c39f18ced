// End-to-end harness: a fixture machine, the real varno-panel started over it in a private
// mount namespace, and a Tk client that drives the running window through `send`.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/error.h"
#include "fake_log.h"
#include "support.h"

namespace varno::testing {

// PEM of a fresh self-signed certificate whose validity ends `validFor` from now (negative:
// already ended). Made with OpenSSL; fails the current test when that does not work.
std::string makeCertificate(std::chrono::seconds validFor, const std::string& commonName);

// The files a panel sees as /etc, /var/lib and /usr/bin, plus a writable work area. Paths
// handed to the write functions are relative to the tree named.
class FixtureMachine {
 public:
  FixtureMachine();
  FixtureMachine(const FixtureMachine&) = delete;
  FixtureMachine& operator=(const FixtureMachine&) = delete;

  const std::string& root() const { return dir_.path(); }
  // The kernel host name inside the panel's namespace (its own UTS namespace).
  std::string hostName = "WS-07";
  std::string etcDir() const { return root() + "/etc"; }
  std::string varlibDir() const { return root() + "/varlib"; }
  // Writable from inside the namespace too: nothing is mounted over it.
  std::string workDir() const { return root() + "/work"; }
  std::string logPath() const { return workDir() + "/calls.log"; }

  std::string writeEtc(const std::string& rel, const std::string& content) const;
  std::string writeVarlib(const std::string& rel, const std::string& content) const;
  std::string writeWork(const std::string& rel, const std::string& content) const;

  // Every call the fakes recorded so far.
  std::vector<FakeCall> calls() const { return readFakeLog(logPath()); }
  // Only the calls of the fake `name`.
  std::vector<FakeCall> callsOf(const std::string& name) const;

  // Environment the fakes read (VARNO_FAKE_...); PanelProcess passes it to the panel.
  std::map<std::string, std::string> fakeEnv;

  // The panel's working directory; empty: the test's own.
  std::string workingDir;

  // The panel's standard output and error: a descriptor of the test's (a terminal, a pipe) in
  // place of the file that stdoutText or stderrText reads; -1: that file.
  int stdoutFd = -1;
  int stderrFd = -1;

 private:
  TempDir dir_;
};

// What a fixture machine is like; writeMachine lays it out. The defaults make a healthy,
// enrolled laptop: mesh up on nebula0, fleet DNS resolving, both certificates with 200 days
// left, the agent running and enabled, the updater timer on, a recent clean last run.
struct MachineShape {
  std::string role = "laptop";
  // Validity left of client.crt and host.crt; nullopt leaves the file out.
  std::optional<std::chrono::seconds> clientCert = std::chrono::hours(24 * 200);
  std::optional<std::chrono::seconds> hostCert = std::chrono::hours(24 * 200);
  // Keep the certificates in WORK/tls (named by tls_dir), where fakes running inside the
  // namespace can write; otherwise they lie in /etc/varno/tls of the fixture.
  bool writableTls = false;
  bool agentActive = true;
  bool agentEnabled = true;
  std::string machineID = "4c1f0a9e7d3b42c8a6e5f1d2b3c4a5e6";
  std::string alias = "dana-laptop";
  std::string meshIP = "10.42.7.19";
  // Appended to varno.yaml as it stands.
  std::string extraYaml;
};
void writeMachine(FixtureMachine& m, const MachineShape& shape);

// Lets the fake prompt run what it is given, and makes the fake tool's join or rotate leave a
// fresh `file` ("client.crt" or "host.crt") valid for `validFor` in WORK/tls, as the real tool
// does when the fleet issues a certificate. The shape must have had writableTls.
void issueThroughPrompt(FixtureMachine& m, const std::string& file, std::chrono::seconds validFor);

// Sets what the fake systemctl answers for `unit` from now on (see tests/fakes/systemctl).
void setUnit(const FixtureMachine& m, const std::string& unit, const std::string& active,
             const std::string& enabled = "");

// The real panel binary, started in a session (and so a process group) of its own with the
// fakes first on PATH, in a private mount namespace where FIXTURE/etc lies over /etc,
// FIXTURE/varlib over /var/lib and the fakes over /usr/bin. The destructor kills the whole
// session, the groups the panel made in it too, and reaps it. Then a report of any sanitizer
// the panel wrote fails the test, and so does an end the test did not see: a panel is either
// still running when the test lets it go, or the test waited for its end (waitExit) and checked
// how it ended.
class PanelProcess {
 public:
  // `env` adds to (or with nullopt removes from) the environment the panel gets: the test's
  // own, less every VARNO_ variable, with PATH, HOME and VARNO_FAKE_LOG set for the fixture.
  PanelProcess(const FixtureMachine& machine,
               const std::map<std::string, std::optional<std::string>>& env = {});
  // No test keeps a panel longer than this.
  static constexpr std::chrono::seconds kLifetime{240};
  ~PanelProcess();
  PanelProcess(const PanelProcess&) = delete;
  PanelProcess& operator=(const PanelProcess&) = delete;

  pid_t pid() const { return pid_; }
  bool started() const { return pid_ > 0; }

  // The exit status once the process has ended within `timeout` (-1 when a signal ended it);
  // nullopt while it still runs. An end it gives is the test's to check.
  std::optional<int> waitExit(std::chrono::milliseconds timeout);
  // The signal that ended the process, once waitExit has seen it end by one; 0 otherwise.
  int endSignal() const { return endSignal_; }
  // The processes the panel started that still run (ended ones, not yet reaped, left out):
  // every other member of its session, a process started in a group of its own too. Each one
  // as its id and the name /proc/PID/comm gives it.
  struct Started {
    pid_t pid;
    std::string name;
  };
  std::vector<Started> running() const;

  std::string stdoutText() const;
  std::string stderrText() const;

  // Finds the panel's Tk interpreter among `winfo interps` (the one whose process id is this
  // panel's) and remembers its name; false when none answered before `timeout`.
  bool connect(std::chrono::milliseconds timeout = std::chrono::seconds(30));
  const std::string& interp() const { return interp_; }

  // Evaluates `script` in the panel's interpreter and returns its result.
  base::Result<std::string> trySend(const std::string& script);
  // The same; a Tcl error fails the current test and gives "".
  std::string send(const std::string& script);

  // Polls `script` until its result satisfies `ok` or `timeout` passes; returns the last
  // result (the caller asserts on it) and whether it was accepted.
  struct Poll {
    bool ok = false;
    std::string last;
  };
  Poll waitFor(const std::string& script, const std::function<bool(const std::string&)>& ok,
               std::chrono::milliseconds timeout = std::chrono::seconds(20));
  Poll waitForText(const std::string& script, const std::string& expected,
                   std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    return waitFor(
        script, [&](const std::string& r) { return r == expected; }, timeout);
  }
  bool waitForWidget(const std::string& path,
                     std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    return waitForText("winfo exists " + path, "1", timeout).ok;
  }

  // Records, inside the panel, every status-bar message and every view build from now on;
  // events() gives them in order: "bar:<message>" and "build:<first widget of the view>".
  void recordEvents();
  std::vector<std::string> events();

  // Writes VARNO_ARTEFACTS_DIR/<name>.png of the panel's toplevel `window` and copies it to
  // /tmp/e2e-<name>.png; returns the artefact's path.
  std::string screenshot(const std::string& name, const std::string& window = ".");

 private:
  // Fails the current test with each sanitizer report the panel wrote; the destructor calls it
  // once the panel has ended.
  void expectNoSanitizerReports() const;
  // waitExit, without handing the end to the test.
  std::optional<int> reap(std::chrono::milliseconds timeout);

  pid_t pid_ = -1;
  std::string outPath_;
  std::string errPath_;
  // The sanitizers' log_path: each process writes <reportLog_>.<pid>.
  std::string reportLog_;
  std::string interp_;
  std::optional<int> status_;
  int endSignal_ = 0;
  // Whether waitExit gave the end to the test.
  bool endSeen_ = false;
  // Whether the panel's standard error is the test's descriptor rather than errPath_.
  bool stderrGiven_ = false;

  // Kills the group when a test overruns its bound, so a hung panel (and a `send` waiting on
  // it) ends the test instead of the run.
  std::mutex mu_;  // guards status_ against the watchdog
  std::condition_variable stopWatch_;
  bool finished_ = false;
  std::thread watchdog_;
};

// A display server of the test's own (Xvfb), for a panel whose display the test takes away while
// the test's own client stays on the shared one. The destructor ends it if it still runs.
class OwnDisplay {
 public:
  OwnDisplay();
  ~OwnDisplay();
  OwnDisplay(const OwnDisplay&) = delete;
  OwnDisplay& operator=(const OwnDisplay&) = delete;

  // ":N"; empty when the server did not start.
  const std::string& name() const { return name_; }
  // Ends the server at once, as a crash does, and reaps it.
  void kill();

 private:
  pid_t pid_ = -1;
  std::string name_;
};

// Evaluates `script` in the test process's own Tk (the client that sends to the panel).
base::Result<std::string> clientEval(const std::string& script);

// Sleeps in small steps until `pred` holds or `timeout` passes; returns the last answer.
bool eventually(const std::function<bool()>& pred,
                std::chrono::milliseconds timeout = std::chrono::seconds(20));

// Whether this process may build the fixture namespace (root, and unshare works); the reason
// when it may not.
std::optional<std::string> namespaceUnavailable();

}  // namespace varno::testing
