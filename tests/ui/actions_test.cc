// The privileged runner, the problem fixes and the join under a real Tk, with the fake
// privilege prompt and the fake agent tools of tests/fakes.
#include "panel/actions.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "action_fixture.h"
#include "base/text.h"
#include "base/time.h"
#include "panel_access.h"
#include "status/diagnose.h"

namespace varno::testing {
namespace {

namespace fs = std::filesystem;
using panel::PanelTestAccess;
using status::Problem;
using status::StatusReport;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::SizeIs;
using namespace std::string_literals;

const std::string kMachineID = "4f1c9a2be07d4c33a1e5b8f09d2c6e71";

// An enrolled developer machine with nothing wrong (no Wazuh for this role).
StatusReport healthy() {
  StatusReport r;
  r.Role = "dev";
  r.RenewDays = 30;
  r.Enrolled = true;
  r.Identity.Hostname = "dev-07";
  r.Identity.MachineID = kMachineID;
  r.Nebula = {true, "nebula1", "10.42.0.7", "nebula-varno.service"};
  r.Certs.Client = {true, false, 200, "2027-01-01T00:00:00Z"};
  r.Certs.Host = {true, false, 200, "2027-01-01T00:00:00Z"};
  r.Agent = {true, true};
  r.Telemetry.Level = "off";
  return r;
}

// The report with its diagnosis, as a gathering stores it.
StatusReport diagnosed(StatusReport r) {
  r.Problems = status::Diagnose(r);
  return r;
}

// Position of the problem with `code` in the report's list.
int indexOf(const StatusReport& r, const std::string& code) {
  for (size_t i = 0; i < r.Problems.size(); ++i) {
    if (r.Problems[i].Code == code) return static_cast<int>(i);
  }
  ADD_FAILURE() << "no problem " << code;
  return -1;
}

FakeCall call(std::vector<std::string> argv) { return FakeCall{std::move(argv), ""}; }

// Changes the working directory for its life, so a stray "touch x" of a test lands there.
class ScopedCwd {
 public:
  explicit ScopedCwd(const std::string& dir) : old_(fs::current_path()) { fs::current_path(dir); }
  ~ScopedCwd() { fs::current_path(old_); }

 private:
  fs::path old_;
};

// The processes a fake program left running (its LEAVE setting names `file`), ended with the
// scope whatever the test found.
class LeftBehind {
 public:
  explicit LeftBehind(std::string file) : file_(std::move(file)) {}
  ~LeftBehind() {
    for (pid_t pid : pidsIn(file_)) kill(pid, SIGKILL);
  }
  LeftBehind(const LeftBehind&) = delete;
  LeftBehind& operator=(const LeftBehind&) = delete;

  const std::string& file() const { return file_; }
  // Waits until the program has left its process, which it does right before it ends.
  bool left() const {
    return waitFor([this] { return !pidsIn(file_).empty(); });
  }
  bool running() const {
    const auto pids = pidsIn(file_);
    return !pids.empty() && std::none_of(pids.begin(), pids.end(), hasEnded);
  }

 private:
  std::string file_;
};

// How soon after its program's end an action shows its outcome: generous, as the program's end
// alone decides, and far below the minutes that what the program left runs on for; a loaded
// machine takes seconds.
constexpr std::chrono::seconds kSoon{30};

using ActionsTest = ActionTest;

// ---- runPrivileged

TEST_F(ActionsTest, PrivilegedSuccessShowsTheDoneTextWhileTheRefreshGathers) {
  showStatus(healthy());
  p().runPrivileged("Busy now", "All done", "varno rotate");
  waitIdle();

  EXPECT_THAT(calls(), ElementsAre(call({"pkexec", "sh", "-c", "varno rotate"})));
  EXPECT_THAT(statusAtGathers(), ElementsAre("All done"));
  // The refresh rebuilt the status view, whose own text replaced the done text.
  EXPECT_TRUE(statusText().starts_with("Live")) << statusText();
  EXPECT_FALSE(boxOpen());
}

TEST_F(ActionsTest, PrivilegedFailureShowsTheBoxThenTheFirstLineAndDoesNotRefresh) {
  const std::string specials = "} [set ::pwned 1] {$x \\ \"q\"";
  struct Case {
    std::string name;
    std::vector<std::pair<std::string, std::optional<std::string>>> env;
    std::string script;
    std::string message;
  };
  const Case cases[] = {
      // Standard output and error together, in the order written.
      {"both streams", {{"VARNO_FAKE_PKEXEC_RUN", "1"}}, "echo x; echo y >&2; exit 1", "x\ny"},
      {"blanks only",
       {{"VARNO_FAKE_PKEXEC_OUTPUT", " \n\t \n"}, {"VARNO_FAKE_PKEXEC_EXIT", "3"}},
       "true",
       "exit status 3"},
      {"no pkexec",
       {{"PATH", dir.path()}},
       "true",
       "exec: \"pkexec\": executable file not found in $PATH"},
      {"Tcl in the output",
       {{"VARNO_FAKE_PKEXEC_OUTPUT", "\n  " + specials + "\nsecond line\n"},
        {"VARNO_FAKE_PKEXEC_EXIT", "1"}},
       "true",
       specials + "\nsecond line"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::unique_ptr<ScopedEnv>> env;
    for (const auto& [name, value] : c.env) env.push_back(std::make_unique<ScopedEnv>(name, value));
    showStatus(healthy());

    p().runPrivileged("Busy now", "All done", c.script);
    ASSERT_TRUE(waitFor([this] { return boxOpen(); }));
    // The worker waits under the box: the outcome is not shown yet.
    EXPECT_EQ(statusText(), "Busy now");
    EXPECT_EQ(panel::runningActionWorkers(), 1u);

    auto box = closeBox();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->title, "Varno");
    EXPECT_EQ(box->image, "::tk::icons::error");
    EXPECT_EQ(box->message, "That did not complete.\n\n" + c.message);
    waitIdle();
    EXPECT_EQ(statusText(), "Failed: " + panel::firstLine(c.message));
    EXPECT_THAT(statusAtGathers(), IsEmpty());
  }
  EXPECT_EQ(eval("info exists ::pwned"), "0");
}

// A fix whose tool starts a process that inherits its output (a helper, a daemon) is over when
// the tool ends: its outcome shows at once, pkexec is reaped and the worker ends, and what the
// tool started runs on.
TEST_F(ActionsTest, AFixWhoseToolLeavesAProcessHoldingItsOutputEndsWithTheTool) {
  env("VARNO_FAKE_PKEXEC_RUN", "1");
  StatusReport r = healthy();
  r.Certs.Client.DaysRemaining = 5;
  r = diagnosed(r);
  const std::string title = "Client certificate expires in 5 days";
  const std::string action = "varno::action " + std::to_string(indexOf(r, "client_cert_renew"));
  struct Case {
    std::string name;
    std::string exit;
    std::string output;
  };
  const Case cases[] = {
      {"succeeding", "0", ""},
      {"failing", "1", "certificate service unreachable\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LeftBehind left(dir.path() + "/left-" + c.name);
    env("VARNO_FAKE_VARNO_LEAVE", left.file());
    env("VARNO_FAKE_VARNO_EXIT", c.exit);
    env("VARNO_FAKE_VARNO_OUTPUT", c.output);
    showStatus(r);
    const size_t gathered = statusAtGathers().size();

    eval(action);
    ASSERT_TRUE(left.left()) << "the tool did not run";
    if (c.exit != "0") {
      EXPECT_TRUE(waitFor([this] { return boxOpen(); }, kSoon)) << "no error box";
      auto box = closeBox();
      ASSERT_TRUE(box);
      EXPECT_EQ(box->message, "That did not complete.\n\ncertificate service unreachable");
      EXPECT_TRUE(waitFor(
          [this] { return statusText() == "Failed: certificate service unreachable"; }, kSoon))
          << statusText();
      EXPECT_EQ(statusAtGathers().size(), gathered);
    } else {
      EXPECT_TRUE(waitFor([&] { return statusAtGathers().size() > gathered; }, kSoon))
          << "no refresh after the fix";
      const auto atGathers = statusAtGathers();
      EXPECT_EQ(atGathers.size(), gathered + 1);
      if (atGathers.size() > gathered) {
        EXPECT_EQ(atGathers[gathered], "Done: " + title);
      }
    }
    EXPECT_TRUE(waitFor([] { return panel::runningActionWorkers() == 0; }, kSoon));
    EXPECT_THAT(zombieChildren(), IsEmpty());
    EXPECT_TRUE(left.running()) << "what the tool started was ended";
  }
}

// ---- the fixes of the catalogue, through the fix buttons' command

TEST_F(ActionsTest, PrivilegedFixesOfTheCatalogueRunWithoutSudoAsRoot) {
  struct Case {
    std::string code;
    std::function<void(StatusReport&)> breakIt;
    std::string title;
    std::string script;
    FakeCall inner;
  };
  const Case cases[] = {
      {"client_cert_renew", [](StatusReport& r) { r.Certs.Client.DaysRemaining = 5; },
       "Client certificate expires in 5 days", "varno rotate", call({"varno", "rotate"})},
      {"host_cert_missing",
       [](StatusReport& r) {
         r.Certs.Host = {false, true, 0, ""};
       },
       "No host certificate on this machine", "varno rotate", call({"varno", "rotate"})},
      {"host_cert_expired", [](StatusReport& r) { r.Certs.Host.Valid = false; },
       "Host certificate has expired", "varno rotate", call({"varno", "rotate"})},
      {"host_cert_renew", [](StatusReport& r) { r.Certs.Host.DaysRemaining = 1; },
       "Host certificate expires in 1 day", "varno rotate", call({"varno", "rotate"})},
      {"agent_stopped", [](StatusReport& r) { r.Agent.Active = false; },
       "The agent service isn't running", "systemctl enable --now varno-agentd",
       call({"systemctl", "enable", "--now", "varno-agentd"})},
      {"agent_disabled", [](StatusReport& r) { r.Agent.Enabled = false; },
       "The agent service won't start at boot", "systemctl enable varno-agentd",
       call({"systemctl", "enable", "varno-agentd"})},
  };
  // pkexec runs its arguments for real: "varno" and "systemctl" are the fakes on PATH.
  env("VARNO_FAKE_PKEXEC_RUN", "1");
  ASSERT_THAT(status::Diagnose(healthy()), IsEmpty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    fs::remove(log);
    StatusReport r = healthy();
    c.breakIt(r);
    r = diagnosed(r);
    showStatus(r);
    const int i = indexOf(r, c.code);

    EXPECT_EQ(eval("varno::action " + std::to_string(i) + "\n.root.sb.t cget -text"),
              "Working on: " + c.title);
    waitIdle();
    EXPECT_THAT(calls(), ElementsAre(call({"pkexec", "sh", "-c", c.script}), c.inner));
    ASSERT_THAT(statusAtGathers(), SizeIs(::testing::Ge(1u)));
    EXPECT_EQ(statusAtGathers().back(), "Done: " + c.title);
    EXPECT_FALSE(boxOpen());
  }
}

TEST_F(ActionsTest, ViewOpeningFixesSwitchTheViewAndRunNothing) {
  struct Case {
    std::string code;
    std::function<void(StatusReport&)> breakIt;
    std::string view;
  };
  const Case cases[] = {
      {"not_enrolled", [](StatusReport& r) { r.Enrolled = false; }, "join"},
      {"resolved_missing",
       [](StatusReport& r) {
         r.DNS = {"ca.varno.internal", true, false, "no such host", true};
       },
       "settings"},
      {"telemetry_endpoint", [](StatusReport& r) { r.Telemetry.Level = "metrics"; }, "settings"},
      {"last_run_dns",
       [](StatusReport& r) {
         status::LastRun run;
         run.At = base::fromCivil(2026, 5, 1, 9, 0, 0, 0, 0);
         run.Steps = std::vector<status::Step>{{"dns", "fail", "resolver down"}};
         r.LastRun = run;
         r.GeneratedAt = base::fromCivil(2026, 5, 1, 10, 0, 0, 0, 0);
       },
       "diagnostics"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    StatusReport r = healthy();
    c.breakIt(r);
    r = diagnosed(r);
    showStatus(r);
    eval("varno::action " + std::to_string(indexOf(r, c.code)));

    EXPECT_EQ(p().currentView(), c.view);
    EXPECT_EQ(panel::runningActionWorkers(), 0u);
    if (exists(".root.txt")) {
      // The diagnostics view started its collection; let it end before the next case.
      EXPECT_TRUE(waitFor([this] { return statusText().starts_with("Collected"); }));
    }
  }
  EXPECT_THAT(calls(), IsEmpty());
}

TEST_F(ActionsTest, CopyMachineIDCopiesTheStoredID) {
  for (const std::string& id : {kMachineID, std::string()}) {
    SCOPED_TRACE("machine ID '" + id + "'");
    fs::remove(log);
    StatusReport r = healthy();
    r.Certs.Client.Valid = false;
    r.Identity.MachineID = id;
    r = diagnosed(r);
    showStatus(r);
    eval("varno::action " + std::to_string(indexOf(r, "client_cert_expired")));
    waitIdle();

    EXPECT_EQ(statusText(), "Machine ID copied. Send it to your admin. (xclip)");
    EXPECT_THAT(calls(), ElementsAre(FakeCall{{"xclip", "-selection", "clipboard"}, id}));
  }
}

// The apt fix moves exactly the conflicting file, whatever its name holds, and refreshes the
// package lists only after the move worked.
TEST_F(ActionsTest, AptFixMovesExactlyTheConflictingFile) {
  env("VARNO_FAKE_PKEXEC_RUN", "1");
  ScopedCwd cwd(dir.path());
  const std::string lists = dir.path() + "/sources.list.d";
  fs::create_directories(lists);
  const std::string keyring = dir.write("keyrings/other.gpg", "key");
  struct Case {
    std::string name;
    std::string decoy;  // the name the file would have if its text were taken apart
  };
  const Case cases[] = {
      {"it's a list.list", "its a list.list"},
      {"sudo it's here.list", "it's here.list"},
      {"x;touch pwned;'$(touch pwned2)`touch pwned3`.list", "x.list"},
      {"a \"b\" \\c $HOME.list", "a.list"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(log);
    const std::string path = lists + "/" + c.name;
    const std::string decoy = lists + "/" + c.decoy;
    dir.write("sources.list.d/" + c.name, "deb https://example.invalid/debian stable main\n");
    dir.write("sources.list.d/" + c.decoy, "decoy\n");

    StatusReport r = healthy();
    r.Repos.AptConflictPath = path;
    r.Repos.AptConflictKeyring = keyring;
    r = diagnosed(r);
    showStatus(r);
    eval("varno::action " + std::to_string(indexOf(r, "apt_conflict")));
    waitIdle();

    EXPECT_FALSE(fs::exists(path));
    EXPECT_EQ(readFile(path + ".disabled-by-varno"),
              "deb https://example.invalid/debian stable main\n");
    EXPECT_EQ(readFile(decoy), "decoy\n");
    EXPECT_FALSE(fs::exists(decoy + ".disabled-by-varno"));
    EXPECT_EQ(readFile(keyring), "key");
    const auto ran = calls();
    ASSERT_THAT(ran, SizeIs(2));
    EXPECT_EQ(ran[0].argv[0], "pkexec");
    EXPECT_EQ(ran[1], call({"apt-get", "update"}));
    EXPECT_EQ(statusText().rfind("Live", 0), 0u) << statusText();
    fs::remove(decoy);
  }
  for (const char* stray : {"pwned", "pwned2", "pwned3"}) EXPECT_FALSE(fs::exists(stray)) << stray;
}

TEST_F(ActionsTest, AFailedMoveLeavesThePackageListsAlone) {
  env("VARNO_FAKE_PKEXEC_RUN", "1");
  StatusReport r = healthy();
  r.Repos.AptConflictPath = dir.path() + "/gone.list";
  r = diagnosed(r);
  showStatus(r);
  eval("varno::action " + std::to_string(indexOf(r, "apt_conflict")));

  auto box = closeBox();
  ASSERT_TRUE(box);
  EXPECT_THAT(box->message, ::testing::StartsWith("That did not complete.\n\nmv: cannot stat"));
  waitIdle();
  EXPECT_THAT(statusText(), ::testing::StartsWith("Failed: mv: cannot stat"));
  EXPECT_THAT(calls(), SizeIs(1));  // pkexec alone: no apt-get
}

TEST_F(ActionsTest, CommandsWithoutSudoRunAsTheUserAndShowNothing) {
  const std::string out = dir.path() + "/ran";
  struct Case {
    std::string name;
    Problem problem;
    bool runs;
  };
  const Case cases[] = {
      {"plain", {"warn", "c", "T", "", "Fix", "", "  printf plain > '" + out + "'  "}, true},
      {"sudo and a tab",
       {"warn", "c", "T", "", "Fix", "", "sudo\tprintf tab > '" + out + "'"},
       true},
      // Only "join" in small letters opens the join view; the command decides otherwise.
      {"Join", {"warn", "c", "T", "", "Join", "Join", "printf Join > '" + out + "'"}, true},
      {"no command", {"warn", "c", "T", "", "Fix", "rotate", " \t\n"}, false},
      {"unknown action", {"warn", "c", "T", "", "Fix", "reboot", ""}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(out);
    StatusReport r = healthy();
    r.Problems = {c.problem};
    showStatus(r);
    const std::string before = statusText();
    const size_t gathered = statusAtGathers().size();

    EXPECT_EQ(eval("varno::action 0\n.root.sb.t cget -text"), before);
    waitIdle();
    EXPECT_EQ(fs::exists(out), c.runs);
    EXPECT_EQ(statusAtGathers().size(), gathered + (c.runs ? 1 : 0));
    EXPECT_EQ(p().currentView(), "status");
    EXPECT_FALSE(boxOpen());
  }
  EXPECT_THAT(calls(), IsEmpty());  // never the privilege prompt
}

// ---- which problem a click runs

Problem fix(const std::string& name, const std::string& out) {
  return {"warn", "c", name, "", "Fix", "", "printf '" + name + "\\n' >> '" + out + "'"};
}

TEST_F(ActionsTest, AClickRunsTheFixOfTheProblemDrawnNotOfANewerReport) {
  const std::string out = dir.path() + "/fixes";
  StatusReport drawn = healthy();
  drawn.Problems = {fix("A", out), fix("B", out)};
  showStatus(drawn);

  // A refresh has stored a newer report, whose view is not drawn yet.
  StatusReport newer = drawn;
  newer.Problems = {fix("C", out)};
  PanelTestAccess::setReport(p(), newer);

  eval("varno::action 1");
  waitIdle();
  EXPECT_EQ(readFile(out), "B\n");

  for (const char* outside : {"varno::action -1", "varno::action 2", "varno::action 99"}) {
    eval(outside);
  }
  EXPECT_EQ(panel::runningActionWorkers(), 0u);
  EXPECT_EQ(readFile(out), "B\n");
}

TEST_F(ActionsTest, ClicksRacingRedrawsRunTheClickedProblemsFix) {
  const std::string out = dir.path() + "/fixes";
  StatusReport ab = healthy();
  ab.Problems = {fix("A", out), fix("B", out)};
  StatusReport ba = healthy();
  ba.Problems = {fix("B", out), fix("A", out)};
  showStatus(ab);

  // The refresh thread's work: store a report, then draw it, over and over, swapping the
  // order of the two problems each time.
  std::atomic<bool> stop{false};
  std::thread redraws([&] {
    for (int n = 0; !stop; ++n) {
      setGathered(n % 2 == 0 ? ba : ab);
      p().refreshNow();
    }
  });
  // Each click reads the title beside the first button and presses that button, in one step
  // of the Tk thread, as a user's click does.
  std::map<std::string, int> clicked;
  for (int i = 0; i < 150; ++i) {
    clicked[eval("set t [.root.p.f0.t cget -text]\n.root.p.f0.b invoke\nset t")]++;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  stop = true;
  redraws.join();
  waitIdle();

  std::map<std::string, int> ran;
  std::istringstream lines(readFile(out));
  for (std::string line; std::getline(lines, line);) ran[line]++;
  EXPECT_EQ(ran, clicked);
}

// The focus stays with the fix the user chose when problems come, go or change places: a key
// press runs that fix or, once its problem has gone, none.
TEST_F(ActionsTest, TheFocusFollowsItsProblemsFixThroughRebuilds) {
  StatusReport expiring = healthy();
  expiring.Certs.Client.DaysRemaining = 5;
  expiring = diagnosed(expiring);
  StatusReport stopped = expiring;
  stopped.Agent.Active = false;
  stopped = diagnosed(stopped);
  ASSERT_EQ(indexOf(stopped, "agent_stopped"), 0);
  ASSERT_EQ(indexOf(stopped, "client_cert_renew"), 1);
  auto fixButton = [](const StatusReport& r, const std::string& code) {
    return ".root.p.f" + std::to_string(indexOf(r, code)) + ".b";
  };
  auto rebuild = [this](const StatusReport& r) {
    PanelTestAccess::setReport(p(), r);
    p().build();
    eval("update");
  };

  const struct {
    const char* name;
    StatusReport before, after;
    std::string focused;
    bool kept;
  } cases[] = {
      {"a problem comes above", expiring, stopped, "client_cert_renew", true},
      {"the problem above goes", stopped, expiring, "client_cert_renew", true},
      {"the focused problem goes", stopped, expiring, "agent_stopped", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    showStatus(c.before);
    eval("focus -force " + fixButton(c.before, c.focused) + "\nupdate");
    rebuild(c.after);
    const std::string f = eval("focus");
    if (c.kept) {
      EXPECT_EQ(f, fixButton(c.after, c.focused));
    } else {
      EXPECT_FALSE(f.starts_with(".root.p.")) << f;
    }
  }

  // Space on the focused button runs its problem's fix: the rotation, not the agent's start
  // that took the button's old place.
  showStatus(expiring);
  eval("focus -force .root.p.f0.b\nupdate");
  rebuild(stopped);
  setGathered(stopped);
  eval("event generate [focus] <KeyPress-space>\nupdate");
  waitIdle();
  EXPECT_THAT(calls(), ElementsAre(call({"pkexec", "sh", "-c", "varno rotate"})));
}

// ---- error boxes

// A box closed over a status view that was rebuilt under it gives the focus back to the fix of
// the problem the user had chosen, wherever it now stands, or to no fix once that problem has
// gone: the next Space runs the fix the user chose, or nothing.
TEST_F(ActionsTest, AClosedBoxGivesTheFocusBackToTheFixOfTheSameProblem) {
  StatusReport expiring = healthy();
  expiring.Certs.Client.DaysRemaining = 5;
  expiring = diagnosed(expiring);
  StatusReport stopped = expiring;
  stopped.Agent.Active = false;
  stopped = diagnosed(stopped);
  ASSERT_EQ(indexOf(stopped, "agent_stopped"), 0);
  ASSERT_EQ(indexOf(stopped, "client_cert_renew"), 1);
  ASSERT_EQ(indexOf(expiring, "client_cert_renew"), 0);
  auto fixButton = [](const StatusReport& r, const std::string& code) {
    return ".root.p.f" + std::to_string(indexOf(r, code)) + ".b";
  };

  const struct {
    const char* name;
    StatusReport before, after;
    std::string focused;
    std::vector<FakeCall> spaceRuns;
  } cases[] = {
      {"the agent stops: its problem comes above",
       expiring,
       stopped,
       "client_cert_renew",
       {call({"pkexec", "sh", "-c", "varno rotate"})}},
      {"the agent starts: the chosen problem goes", stopped, expiring, "agent_stopped", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::unique_ptr<ScopedEnv>> env;
    env.push_back(std::make_unique<ScopedEnv>("VARNO_FAKE_PKEXEC_OUTPUT", "Not authorized"));
    env.push_back(std::make_unique<ScopedEnv>("VARNO_FAKE_PKEXEC_EXIT", "127"));
    showStatus(c.before);
    eval("focus -force " + fixButton(c.before, c.focused) + "\nupdate");
    eval("event generate [focus] <KeyPress-space>");
    ASSERT_TRUE(waitFor([this] { return boxOpen(); }));

    // The refresh finds the new state and rebuilds the view under the box.
    PanelTestAccess::setReport(p(), c.after);
    setGathered(c.after);
    p().build();
    ASSERT_TRUE(closeBox());
    waitIdle();

    const std::string f = eval("focus");
    if (c.spaceRuns.empty()) {
      EXPECT_FALSE(f.starts_with(".root.p.")) << f;
    } else {
      EXPECT_EQ(f, fixButton(c.after, c.focused));
    }
    env.clear();
    fs::remove(log);
    eval("event generate [focus] <KeyPress-space>\nupdate");
    waitIdle();
    EXPECT_EQ(calls(), c.spaceRuns);
  }
}

// Keys that come as one box closes, before the next box of failures that came together is in
// sight, act on nothing: not on the fix under the boxes, whose Space would run it again as
// root, nor on the window's own bindings (its Escape ends the panel), nor on Tab, which would
// move the focus the boxes give back. The fix gets the keyboard back after the last box.
TEST_F(ActionsTest, KeysBetweenBoxesReachNeitherTheViewNorTheWindow) {
  const std::string release = dir.path() + "/release";
  env("VARNO_FAKE_PKEXEC_HOLD", release);
  env("VARNO_FAKE_PKEXEC_OUTPUT", "Not authorized");
  env("VARNO_FAKE_PKEXEC_EXIT", "127");
  // The window's Escape, counted here instead of ending the test's window.
  const std::string escape = eval("bind . <Escape>");
  eval("set ::escapes 0\nbind . <Escape> {incr ::escapes}");
  // Whatever the test finds, the held prompts end and the window's own Escape comes back.
  struct Restore {
    std::string release, escape;
    ~Restore() {
      std::ofstream(release).close();
      (void)tryEval("bind . <Escape> " + panel::q(escape));
    }
  } restore{release, escape};

  StatusReport expiring = healthy();
  expiring.Certs.Client.DaysRemaining = 5;
  expiring = diagnosed(expiring);
  ASSERT_EQ(indexOf(expiring, "client_cert_renew"), 0);
  const std::string fix = ".root.p.f0.b";
  showStatus(expiring);
  eval("focus -force " + fix + "\nupdate");
  for (const std::string key : {"space", "Return", "Escape", "Tab"}) {
    SCOPED_TRACE(key);
    ASSERT_EQ(eval("focus"), fix);
    fs::remove(release);
    fs::remove(log);
    for (int i = 0; i < 3; ++i) eval(fix + " invoke");
    ASSERT_TRUE(waitFor([this] { return calls().size() == 3; }));
    std::ofstream(release).close();
    // Every prompt has ended and been reaped: the three failures wait their turns.
    ASSERT_TRUE(waitFor([] {
      const auto all = processes();
      return std::none_of(all.begin(), all.end(), [](const ProcStat& s) {
        return s.ppid == getpid() && s.name == "pkexec";
      });
    }));
    for (int closed = 0; closed < 3; ++closed) {
      ASSERT_TRUE(waitFor([] { return eval("focus") == ".__tk__messagebox.ok"; }))
          << closed << " boxes closed; focus: " << eval("focus");
      ASSERT_TRUE(closeBox());
      // After the last box the keys are the view's again.
      if (closed == 2) break;
      // The box has gone and the next is not in sight yet: the key goes where a user's would.
      for (int i = 0; i < 2; ++i) {
        eval(
            "set f [focus]\nif {$f ne {} && ![string match .__tk__messagebox* $f]} {\n"
            "  event generate $f <KeyPress-" +
            key + ">\n}");
      }
    }
    waitIdle();
    EXPECT_THAT(calls(), SizeIs(3)) << "a key ran the fix again";
    EXPECT_EQ(eval("set ::escapes"), "0");
    EXPECT_FALSE(boxOpen());
    EXPECT_EQ(eval("focus"), fix);
  }
}

// Failures that come together are each shown in a box of their own, one after another, each
// until the user closes it. Closing a box releases its own worker alone, which shows its own
// outcome before the next box comes.
TEST_F(ActionsTest, FailuresThatComeTogetherAreShownEachInABoxOfItsOwn) {
  const std::string release = dir.path() + "/release";
  env("VARNO_FAKE_PKEXEC_HOLD", release);
  const std::string kJoinBox =
      "Enrolment did not complete.\n\nrefused\n\nYou can also run in a terminal:\n"
      "  sudo varno join --token <token> --role laptop";
  struct Case {
    std::string name;
    int actions;
    bool join;
    std::vector<std::pair<std::string, std::optional<std::string>>> env;
  };
  const Case cases[] = {
      {"two actions", 2, false, {{"VARNO_FAKE_PKEXEC_RUN", "1"}}},
      {"thirty actions", 30, false, {{"VARNO_FAKE_PKEXEC_RUN", "1"}}},
      {"a join and an action",
       1,
       true,
       {{"VARNO_FAKE_PKEXEC_OUTPUT", "refused"}, {"VARNO_FAKE_PKEXEC_EXIT", "1"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::unique_ptr<ScopedEnv>> env;
    for (const auto& [name, value] : c.env) env.push_back(std::make_unique<ScopedEnv>(name, value));
    fs::remove(release);
    fs::remove(log);
    setGathered(healthy());
    p().setView(c.join ? "join" : "status");
    p().build();
    eval("focus -force .\nupdate");

    // What each box says, and what its worker shows in the status bar once it is closed.
    std::map<std::string, std::string> outcomes;
    if (c.join) {
      eval("varno::join token-1 laptop");
      outcomes[kJoinBox] = "Join failed";
    }
    for (int i = 0; i < c.actions; ++i) {
      const std::string said = c.join ? "refused" : "failure " + std::to_string(i);
      p().runPrivileged("Busy", "Done", "echo '" + said + "'; echo more; exit 1");
      outcomes["That did not complete.\n\n" + said + (c.join ? "" : "\nmore")] = "Failed: " + said;
    }
    const size_t total = outcomes.size();
    ASSERT_TRUE(waitFor([&] { return calls().size() == total; }));
    // Every prompt fails at once.
    dir.write("release", "");

    std::vector<std::string> shown;
    for (size_t closed = 0; closed < total; ++closed) {
      ASSERT_TRUE(waitFor([this] { return boxOpen(); })) << shown.size() << " boxes shown";
      const std::string message = eval(".__tk__messagebox.msg cget -text");
      // Time for any other failure to show itself over this box, were it let.
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      EXPECT_EQ(eval(".__tk__messagebox.msg cget -text"), message);
      // Tk gives its box the focus once the box is in sight, which a loaded display delays.
      EXPECT_TRUE(waitFor([this] { return eval("focus") == ".__tk__messagebox.ok"; }))
          << eval("focus");
      EXPECT_EQ(panel::runningActionWorkers(), total - closed);
      if (message == kJoinBox) {
        EXPECT_EQ(eval(".root.join.btn instate disabled"), "1");
      }

      ASSERT_TRUE(closeBox());
      ASSERT_TRUE(waitFor([&] { return panel::runningActionWorkers() < total - closed; }));
      EXPECT_EQ(panel::runningActionWorkers(), total - closed - 1);
      ASSERT_TRUE(outcomes.count(message)) << message;
      EXPECT_EQ(statusText(), outcomes[message]);
      if (message == kJoinBox) {
        EXPECT_EQ(eval(".root.join.btn instate disabled"), "0");
      }
      shown.push_back(message);
    }
    std::vector<std::string> expected;
    for (const auto& [message, outcome] : outcomes) expected.push_back(message);
    std::sort(shown.begin(), shown.end());
    EXPECT_EQ(shown, expected);
    EXPECT_FALSE(boxOpen());
  }
}

// The longest the window's event loop went without serving an event while it lived: it
// measures the panel alone, whatever the test's own calls take to pass a message.
class LoopGap {
 public:
  LoopGap() { eval(kLoopGapScript); }
  ~LoopGap() { (void)tryEval("after cancel $::gap_after"); }
  LoopGap(const LoopGap&) = delete;
  LoopGap& operator=(const LoopGap&) = delete;

  std::chrono::milliseconds most() {
    return std::chrono::milliseconds(std::stoi(eval("set ::gap_most")));
  }
};

// However much a failing program wrote and whatever its bytes, its box shows what a 1024x600
// screen holds, each character as the program wrote it up to where the text is cut, around the
// box's own texts; the window answers all the while, and the status bar then tells the first
// line. The fix's box and the join's take the program's words the same way.
TEST_F(ActionsTest, AFailingProgramsOutputReachesItsBoxBoundedAndWhole) {
  const std::string kFix = "That did not complete.\n\n";
  const std::string kJoin = "Enrolment did not complete.\n\n";
  const std::string kHint =
      "\n\nYou can also run in a terminal:\n  sudo varno join --token <token> --role laptop";
  std::string lines;
  for (int k = 1; k <= 1000000; ++k) lines += "line " + std::to_string(k) + "\n";
  struct Case {
    std::string name;
    std::string output;
    std::string start, end;              // of the program's part of the box
    bool whole;                          // that part is start (= end) and nothing else
    std::string statusStart, statusEnd;  // of the status bar after a fix's box
  };
  const Case cases[] = {
      {"a NUL", "rotate: bad\0byte\nrotate: certificate service unreachable\n"s,
       "rotate: bad\0byte\nrotate: certificate service unreachable"s,
       "rotate: bad\0byte\nrotate: certificate service unreachable"s, true,
       "Failed: rotate: bad\0byte"s, "bad\0byte"s},
      {"control and stray bytes", "\x1b[31mrotate:\x7f \xC0\x80\xff failed\r\nnext\n",
       "\x1b[31mrotate:\x7f \uFFFD\uFFFD\uFFFD failed\nnext",
       "\x1b[31mrotate:\x7f \uFFFD\uFFFD\uFFFD failed\nnext", true,
       "Failed: \x1b[31mrotate:\x7f \uFFFD\uFFFD\uFFFD failed", " failed"},
      {"megabytes of lines", lines, "line 1\nline 2\nline 3\n", "", false, "Failed: line 1",
       "line 1"},
      {"one line of megabytes", std::string(10 << 20, 'x'), "xxxxxxxxxx", "", false,
       "Failed: xxxxxxxxxx", "xxxx\u2026"},
  };
  for (const bool join : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name + (join ? ", join" : ", fix"));
      env("VARNO_FAKE_PKEXEC_OUTPUT_FILE", dir.write("output", c.output));
      env("VARNO_FAKE_PKEXEC_EXIT", "1");
      setGathered(healthy());
      p().setView(join ? "join" : "status");
      p().build();
      eval("update");
      LoopGap gap;

      if (join) {
        eval("varno::join token-1 laptop");
      } else {
        p().runPrivileged("Busy now", "All done", "varno rotate");
      }
      ASSERT_TRUE(waitFor([this] { return boxOpen(); }, kSoon * 10));
      ASSERT_TRUE(waitFor([this] { return eval("winfo ismapped .__tk__messagebox") == "1"; }));
      eval("update idletasks");
      // Tk's box takes the height its message asks for.
      EXPECT_LE(std::stoi(eval("winfo reqheight .__tk__messagebox")), 600);
      auto box = closeBox();
      ASSERT_TRUE(box);
      const std::string& head = join ? kJoin : kFix;
      const std::string tail = join ? kHint : "";
      ASSERT_TRUE(box->message.starts_with(head)) << box->message.substr(0, 200);
      ASSERT_TRUE(box->message.ends_with(tail)) << box->message.substr(0, 200);
      const std::string said =
          box->message.substr(head.size(), box->message.size() - head.size() - tail.size());
      EXPECT_TRUE(said.starts_with(c.start)) << said.substr(0, 200);
      EXPECT_TRUE(said.ends_with(c.end)) << said.substr(0, 200);
      if (c.whole) {
        EXPECT_EQ(said, c.start);
      }
      EXPECT_LT(said.size(), 3000u);

      waitIdle();
      if (join) {
        EXPECT_EQ(statusText(), "Join failed");
      } else {
        EXPECT_TRUE(statusText().starts_with(c.statusStart)) << statusText();
        EXPECT_TRUE(statusText().ends_with(c.statusEnd)) << statusText();
      }
      // Without a bound Tk took seconds to lay out such a box.
      EXPECT_LT(gap.most(), std::chrono::milliseconds(1500));
    }
  }
}

// ---- join

class JoinTest : public ActionTest {
 protected:
  // The join view with its Join button (made here when the view has none of its own).
  void showJoin() {
    setGathered(healthy());
    p().setView("join");
    p().build();
    eval(
        "if {![winfo exists .root.join.btn]} {\n"
        "  if {![winfo exists .root.join]} {ttk::frame .root.join; pack .root.join}\n"
        "  ttk::button .root.join.btn -text Join; pack .root.join.btn\n"
        "}");
  }
  bool buttonDisabled() { return eval(".root.join.btn instate disabled") == "1"; }
  const std::string kJoining = "Joining the fleet\u2026 the desktop will ask for your password.";
};

TEST_F(JoinTest, SuccessEndsOnTheStatusViewWithTheWelcome) {
  const std::string release = dir.path() + "/release";
  env("VARNO_FAKE_PKEXEC_HOLD", release);
  showJoin();

  eval("varno::join " + panel::q("  tok'en; $x [y] \"z\" \t\n") + " server");
  EXPECT_EQ(statusText(), kJoining);
  EXPECT_TRUE(buttonDisabled());
  EXPECT_TRUE(PanelTestAccess::joinBusy(p()));
  ASSERT_TRUE(waitFor([this] { return calls().size() == 1; }));

  // A second request while the first runs changes nothing.
  eval("varno::join other laptop");
  EXPECT_EQ(statusText(), kJoining);
  EXPECT_TRUE(buttonDisabled());

  dir.write("release", "");
  waitIdle();
  EXPECT_THAT(calls(), ElementsAre(call({"pkexec", "/usr/bin/varno", "join", "--token",
                                         "tok'en; $x [y] \"z\"", "--role", "server"})));
  EXPECT_EQ(p().currentView(), "status");
  EXPECT_TRUE(exists(".root.sec"));
  EXPECT_EQ(statusText(), "Welcome to the fleet.");
  EXPECT_FALSE(PanelTestAccess::joinBusy(p()));
  EXPECT_THAT(statusAtGathers(), SizeIs(1));
}

TEST_F(JoinTest, FailureShowsTheBoxWithTheHintButNeverTheToken) {
  env("VARNO_FAKE_PKEXEC_OUTPUT", "\ntoken expired\nask your admin again\n");
  env("VARNO_FAKE_PKEXEC_EXIT", "1");
  showJoin();

  eval("varno::join secret-claim-token-42 cabinet");
  ASSERT_TRUE(waitFor([this] { return boxOpen(); }));
  EXPECT_TRUE(buttonDisabled());
  EXPECT_TRUE(PanelTestAccess::joinBusy(p()));

  auto box = closeBox();
  ASSERT_TRUE(box);
  EXPECT_EQ(box->title, "Join failed");
  EXPECT_EQ(box->image, "::tk::icons::error");
  EXPECT_EQ(box->message,
            "Enrolment did not complete.\n\ntoken expired\nask your admin again\n\n"
            "You can also run in a terminal:\n  sudo varno join --token <token> --role cabinet");
  waitIdle();
  EXPECT_FALSE(buttonDisabled());
  EXPECT_EQ(statusText(), "Join failed");
  EXPECT_FALSE(PanelTestAccess::joinBusy(p()));
  EXPECT_EQ(p().currentView(), "join");
  EXPECT_THAT(statusAtGathers(), IsEmpty());

  // The mark is gone: the next join runs.
  fs::remove(log);
  eval("varno::join again laptop");
  ASSERT_TRUE(closeBox());
  waitIdle();
  EXPECT_THAT(calls(), SizeIs(1));
}

// A join whose program leaves a process holding its output (the agent it started) is over when
// the program ends: the outcome shows at once, pkexec is reaped, the worker ends and Join can be
// pressed again; what the program started runs on.
TEST_F(JoinTest, AJoinWhoseProgramLeavesAProcessHoldingItsOutputEndsWithTheProgram) {
  struct Case {
    std::string name;
    std::string exit;
    std::string output;
  };
  const Case cases[] = {
      {"enrolled", "0", ""},
      {"refused", "1", "enrolment refused\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LeftBehind left(dir.path() + "/left-" + c.name);
    env("VARNO_FAKE_PKEXEC_LEAVE", left.file());
    env("VARNO_FAKE_PKEXEC_EXIT", c.exit);
    env("VARNO_FAKE_PKEXEC_OUTPUT", c.output);
    showJoin();

    eval("varno::join tok laptop");
    ASSERT_TRUE(left.left()) << "the prompt did not run";
    if (c.exit == "0") {
      EXPECT_TRUE(waitFor([this] { return statusText() == "Welcome to the fleet."; }, kSoon))
          << statusText();
      EXPECT_EQ(p().currentView(), "status");
    } else {
      EXPECT_TRUE(waitFor([this] { return boxOpen(); }, kSoon)) << "no error box";
      auto box = closeBox();
      ASSERT_TRUE(box);
      EXPECT_EQ(box->title, "Join failed");
      EXPECT_TRUE(waitFor([this] { return statusText() == "Join failed"; }, kSoon)) << statusText();
      EXPECT_FALSE(buttonDisabled());
    }
    EXPECT_TRUE(waitFor([this] { return !PanelTestAccess::joinBusy(p()); }, kSoon));
    EXPECT_TRUE(waitFor([] { return panel::runningActionWorkers() == 0; }, kSoon));
    EXPECT_THAT(zombieChildren(), IsEmpty());
    EXPECT_TRUE(left.running()) << "what the program started was ended";
  }
}

TEST_F(JoinTest, ABlankTokenAsksForItAndRunsNothing) {
  showJoin();
  for (const char* token : {"{}", "{   }", "\" \\t\\n \\u00a0\""}) {
    SCOPED_TRACE(token);
    p().setStatusBar("before");
    eval(std::string("varno::join ") + token + " laptop");
    EXPECT_EQ(statusText(), "Paste the claim token first.");
    EXPECT_FALSE(buttonDisabled());
    EXPECT_FALSE(PanelTestAccess::joinBusy(p()));
  }
  EXPECT_EQ(panel::runningActionWorkers(), 0u);
  EXPECT_THAT(calls(), IsEmpty());
}

TEST_F(JoinTest, WithoutAPromptTheRunErrorIsShown) {
  env("PATH", dir.path());
  showJoin();
  eval("varno::join tok laptop");
  auto box = closeBox();
  ASSERT_TRUE(box);
  EXPECT_EQ(box->message,
            "Enrolment did not complete.\n\nexec: \"pkexec\": executable file not found in "
            "$PATH\n\nYou can also run in a terminal:\n  sudo varno join --token <token> --role "
            "laptop");
  waitIdle();
  EXPECT_EQ(statusText(), "Join failed");
}

}  // namespace
}  // namespace varno::testing
