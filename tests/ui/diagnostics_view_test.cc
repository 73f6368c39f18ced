// The diagnostics view in a real Tk: its widgets, and the collection of the agent tool's
// self-check and the journal through fake programs (the tool at the replaceable path, the
// fake journalctl on PATH).
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "command_recorder.h"
#include "fake_log.h"
#include "panel/views/views.h"
#include "panel_access.h"
#include "scoped_override.h"
#include "support.h"
#include "tk_support.h"

namespace varno::testing {
namespace {

using ::testing::ElementsAre;
using namespace std::chrono_literals;
using namespace std::string_literals;

const std::string kSeparator = "\u2500\u2500 journalctl -u varno-agentd -n 100 \u2500\u2500";
const std::string kFakes = VARNO_FAKES_DIR;
const FakeCall kJournalCall{
    {"journalctl", "-u", "varno-agentd", "-n", "100", "--no-pager", "--output", "short-iso"}, ""};
const FakeCall kDoctorCall{{"varno", "doctor"}, ""};

bool isCollected(const std::string& status) {
  static const std::regex re(R"(Collected \d\d:\d\d:\d\d\. Nothing here needs root\.)");
  return std::regex_match(status, re);
}

// Seconds since local midnight of a "Collected HH:MM:SS. ..." text.
int collectedSeconds(const std::string& status) {
  return std::stoi(status.substr(10, 2)) * 3600 + std::stoi(status.substr(13, 2)) * 60 +
         std::stoi(status.substr(16, 2));
}

int localSecondsNow() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  return tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec;
}

class DiagnosticsViewTest : public TkTest {
 protected:
  void SetUp() override {
    TkTest::SetUp();
    std::filesystem::create_directory(bin_);
    std::filesystem::create_symlink(kFakes + "/_log.sh", bin_ + "/_log.sh");
  }
  void withJournal() {
    std::filesystem::create_symlink(kFakes + "/journalctl", bin_ + "/journalctl");
  }
  // A tool of this test's own at the replaceable path: logs its call, then runs `body`.
  std::string tool(const std::string& name, const std::string& body) {
    return program(name + "/varno", body);
  }
  // A program of this test's own at `rel` in the test's directory, logged like the fakes.
  std::string program(const std::string& rel, const std::string& body) {
    const std::string file = dir_.write(
        rel, "#!/bin/sh\n. " + kFakes + "/_log.sh\nfake_log \"$@\"\n" + body + "\nfake_exit\n");
    std::filesystem::permissions(file, std::filesystem::perms::owner_all);
    return file;
  }
  void show() {
    p().setView("diagnostics");
    p().build();
  }
  std::string content() { return eval(".root.txt get 1.0 end-1c"); }
  // The calls of the fake named `name` so far.
  size_t calls(const std::string& name) {
    size_t n = 0;
    for (const auto& c : readFakeLog(log_)) n += c.argv.at(0) == name ? 1 : 0;
    return n;
  }
  std::string status() { return text(".root.sb.t"); }
  // Waits until the status bar shows a "Collected" text other than `before`.
  std::string waitCollected(const std::string& before = "") {
    std::string s;
    EXPECT_TRUE(waitFor([&] {
      s = status();
      return isCollected(s) && s != before;
    })) << "status bar: "
        << s;
    return s;
  }

  TempDir dir_;
  std::string bin_ = dir_.path() + "/bin";
  std::string log_ = dir_.path() + "/calls.log";
  ScopedEnv path_{"PATH", bin_};
  ScopedEnv logEnv_{"VARNO_FAKE_LOG", log_};
  ScopedOverride<std::string> tool_{panel::varnoToolPath(), dir_.path() + "/none/varno"};
};

TEST_F(DiagnosticsViewTest, WidgetsCollectingAndTheCollectedText) {
  withJournal();
  ScopedEnv journal("VARNO_FAKE_JOURNALCTL_OUTPUT",
                    "2026-03-02T09:14:07+0100 ws-07 varno-agentd[812]: loop ok in 1.8s\n"
                    "2026-03-02T09:19:07+0100 ws-07 varno-agentd[812]: certificate renews in 41 "
                    "days\n"
                    "2026-03-02T09:24:07+0100 ws-07 varno-agentd[812]: mesh nebula1 up, "
                    "10.42.0.9\n");
  panel::varnoToolPath() =
      tool("slow",
           "sleep 1\necho 'varno 1.4.2 doctor'\necho 'config   ok  /etc/varno/varno.yaml'\n"
           "echo 'client   ok  expires in 41 days'\necho 'mesh     ok  nebula1 10.42.0.9'\n"
           "echo 'token    ******** (redacted)'");
  show();

  EXPECT_EQ(content(), "Collecting\u2026");
  EXPECT_EQ(
      status(),
      "Nothing here needs root; the journal may say [requiere sudo] for parts it cannot read");
  EXPECT_FALSE(exists(".root.sb.r"));
  EXPECT_EQ(text(".root.h.t"), "Diagnostics");
  EXPECT_EQ(text(".root.h.back"), "Back");
  EXPECT_EQ(text(".root.h.copy"), "Copy all");
  EXPECT_EQ(eval(".root.h.copy cget -image"), "ic_copy");
  EXPECT_EQ(text(".root.h.ref"), "Refresh");
  EXPECT_EQ(eval(".root.h.ref cget -image"), "ic_refresh");
  EXPECT_EQ(text(".root.s"),
            "varno doctor (secrets redacted) and the last 100 lines of the agent journal. Paste "
            "this into an issue.");
  EXPECT_EQ(eval("winfo class .root.txt"), "Text");
  EXPECT_EQ(gridInfo(".root.txt")["in"], ".root.tf");
  EXPECT_EQ(gridInfo(".root.tf.sy")["column"], "1");
  EXPECT_EQ(gridInfo(".root.tf.sx")["row"], "1");
  EXPECT_EQ(eval(".root.txt cget -wrap"), "none");
  eval("update");
  // The status bar stays inside the fixed-size window below the tall text.
  EXPECT_EQ(eval("winfo geometry ."), "760x560+0+0");
  EXPECT_EQ(eval("winfo ismapped .root.sb.t"), "1");
  EXPECT_LE(std::stoi(eval("expr {[winfo rooty .root.sb.t] + [winfo height .root.sb.t]}")),
            std::stoi(eval("expr {[winfo rooty .] + [winfo height .]}")));
  EXPECT_GT(std::stoi(eval("winfo rooty .root.sb.t")),
            std::stoi(eval("expr {[winfo rooty .root.tf] + [winfo height .root.tf]}")) - 1);
  // Refresh, Copy all, Back from left to right.
  EXPECT_LT(std::stoi(eval("winfo x .root.h.ref")), std::stoi(eval("winfo x .root.h.copy")));
  EXPECT_LT(std::stoi(eval("winfo x .root.h.copy")), std::stoi(eval("winfo x .root.h.back")));

  const std::string first = waitCollected();
  const std::string collected = content();
  EXPECT_EQ(collected,
            "varno 1.4.2 doctor\nconfig   ok  /etc/varno/varno.yaml\n"
            "client   ok  expires in 41 days\nmesh     ok  nebula1 10.42.0.9\n"
            "token    ******** (redacted)\n\n" +
                kSeparator +
                "\n2026-03-02T09:14:07+0100 ws-07 varno-agentd[812]: loop ok in "
                "1.8s\n2026-03-02T09:19:07+0100 ws-07 varno-agentd[812]: "
                "certificate renews in 41 days\n2026-03-02T09:24:07+0100 ws-07 "
                "varno-agentd[812]: mesh nebula1 up, 10.42.0.9\n");
  EXPECT_THAT(readFakeLog(log_), ElementsAre(kDoctorCall, kJournalCall));

  std::string shot;
  {
    ScopedEnv system("PATH", "/usr/local/bin:/usr/bin:/bin");  // the screenshot tool
    shot = screenshot("diagnostics-view");
  }
  std::filesystem::copy_file(shot, "/tmp/diagnostics-view.png",
                             std::filesystem::copy_options::overwrite_existing);

  // Refresh: "Collecting…" at once, the text stays until the new collection replaces it,
  // typing included.
  eval(".root.txt insert end typed");
  eval(".root.h.ref invoke");
  EXPECT_EQ(status(), "Collecting\u2026");
  EXPECT_EQ(content(), collected + "typed");
  // The new collection takes a second and more on a loaded machine: the bound is far beyond.
  waitFor([&] { return content() == collected; }, 60s);
  EXPECT_EQ(content(), collected);
  waitCollected("Collecting\u2026");
}

TEST_F(DiagnosticsViewTest, NeitherProgramGivesEmptyPartsAroundTheSeparator) {
  const int before = localSecondsNow();
  show();
  const std::string s = waitCollected();
  const int after = localSecondsNow();

  EXPECT_EQ(content(), "\n\n" + kSeparator + "\n\n");
  EXPECT_EQ(eval(".root.txt get 1.0 end"), "\n\n" + kSeparator + "\n\n\n");
  if (before <= after) {  // not across midnight
    EXPECT_GE(collectedSeconds(s), before);
    EXPECT_LE(collectedSeconds(s), after);
  }
  EXPECT_THAT(readFakeLog(log_), ::testing::IsEmpty());
}

TEST_F(DiagnosticsViewTest, OutputWithTclSpecialsShowsUnchangedAndRunsNothing) {
  withJournal();
  const std::string ran = dir_.path() + "/ran";
  const std::string lines =
      "line {unbalanced\n"
      "closing } brace } and [exec touch " +
      ran +
      "]\n"
      "$env(HOME) ${x} \"quoted\" back\\slash \\n \\\n"
      "tail \\";
  ScopedEnv journal("VARNO_FAKE_JOURNALCTL_OUTPUT", "\n  " + lines + "\n\n");
  ScopedEnv journalErr("VARNO_FAKE_JOURNALCTL_STDERR", "\n-- [requiere sudo] }\n");
  ScopedEnv doctor("VARNO_FAKE_VARNO_OUTPUT", "doctor: {ok} [set x 1] $y\n");
  panel::varnoToolPath() = kFakes + "/varno";

  CaptureStderr err;
  show();
  waitCollected();

  // Standard error follows standard output, as the journal wrote them.
  EXPECT_EQ(content(), "doctor: {ok} [set x 1] $y\n\n" + kSeparator + "\n" + lines +
                           "\n\n\n-- [requiere sudo] }\n");
  EXPECT_FALSE(std::filesystem::exists(ran));
  EXPECT_THAT(readFakeLog(log_), ElementsAre(kDoctorCall, kJournalCall));
  EXPECT_EQ(err.text(), "");
}

TEST_F(DiagnosticsViewTest, ARefreshEndsTheRunningCollectionWhichThenWritesNothing) {
  withJournal();
  show();
  waitCollected();
  const size_t journalRead = calls("journalctl");

  // The first run of this tool is slow; the other ends at once.
  const std::string claim = dir_.path() + "/claimed";
  panel::varnoToolPath() = tool("race", "if mkdir " + claim +
                                            " 2>/dev/null; then sleep 2.5; echo slow run; else "
                                            "echo fast run; fi");
  eval(".root.h.ref invoke");
  ASSERT_TRUE(waitFor([&] { return std::filesystem::exists(claim); }));
  eval(".root.h.ref invoke");

  const std::string fast = "fast run\n\n" + kSeparator + "\n\n";
  std::string fastStatus;
  ASSERT_TRUE(waitFor([&] {
    fastStatus = status();
    return content() == fast && isCollected(fastStatus);
  }));
  // Past the time the slow run would have taken: it was ended and never shows.
  std::this_thread::sleep_for(3500ms);
  EXPECT_EQ(content(), fast);
  EXPECT_EQ(status(), fastStatus);
  EXPECT_EQ(calls("journalctl"), journalRead + 1) << "a collection that was ended read the journal";
}

// The programs of the collection named `name` that this process runs now.
size_t runningNamed(const std::string& name) {
  size_t n = 0;
  for (const auto& p : processes()) {
    if (p.ppid == getpid() && p.name == name && p.state != 'Z') ++n;
  }
  return n;
}

// However often the user presses Refresh or the view is built anew, one collection runs at a
// time: each ends the one before, which then writes nothing; the one started last fills the text.
TEST_F(DiagnosticsViewTest, OneCollectionRunsAtATimeAndOnlyTheLastOneWrites) {
  withJournal();
  const std::string hang = dir_.write("hang", "");
  ScopedEnv hangEnv("VARNO_FAKE_VARNO_HANG", hang);
  ScopedEnv output("VARNO_FAKE_VARNO_OUTPUT", "varno doctor 0.9.5\n");
  panel::varnoToolPath() = kFakes + "/varno";
  // The tool hangs until the test lets it go, on a loaded machine longer than the usual bound.
  ScopedOverride bound(panel::diagnosticsBound(), std::chrono::seconds(600));

  show();
  ASSERT_TRUE(waitFor([&] { return calls("varno") == 1; }));
  for (const char* again :
       {".root.h.ref invoke", "varno::view diagnostics", ".root.h.ref invoke"}) {
    SCOPED_TRACE(again);
    const size_t before = calls("varno");
    eval(again);
    ASSERT_TRUE(waitFor([&] { return calls("varno") == before + 1; }));
    EXPECT_EQ(runningNamed("varno"), 1u);
  }
  eval(".root.h.ref invoke\n.root.h.ref invoke\n.root.h.ref invoke\n.root.h.ref invoke");
  // A second of looking, however long each look takes on a loaded machine.
  size_t most = 0;
  for (const auto until = std::chrono::steady_clock::now() + 1s;
       std::chrono::steady_clock::now() < until;) {
    most = std::max(most, runningNamed("varno"));
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_LE(most, 1u);
  EXPECT_TRUE(waitFor([&] { return runningNamed("varno") == 1; }));
  EXPECT_EQ(content(), "Collecting\u2026");
  EXPECT_EQ(status(), "Collecting\u2026");

  // The tool answers at last: the collection started last fills the text, and only it read the
  // journal.
  std::filesystem::remove(hang);
  waitCollected();
  EXPECT_EQ(content(), "varno doctor 0.9.5\n\n" + kSeparator + "\n\n");
  EXPECT_EQ(calls("journalctl"), 1u);
  EXPECT_EQ(runningNamed("varno"), 0u);
}

// A program of the collection that runs past its bound is ended with what it started, and the
// text says so in a line of its own below what it printed; the rest is collected as before.
TEST_F(DiagnosticsViewTest, AProgramPastItsBoundIsEndedAndTheTextSaysSo) {
  ScopedOverride bound(panel::diagnosticsBound(), std::chrono::seconds(3));
  const std::string pids = dir_.path() + "/pids";
  const std::string hangs = "echo begun; sleep 600 & echo $$ $! >'" + pids + "'; wait";
  struct Case {
    std::string name;
    std::string doctor;
    std::string journal;
    std::string text;
  } cases[] = {
      {"doctor", hangs, "echo journal line",
       "begun\n[varno doctor took longer than 3 s and was ended]\n\n" + kSeparator +
           "\njournal line\n"},
      {"journal", "echo checked", hangs,
       "checked\n\n" + kSeparator + "\nbegun\n[journalctl took longer than 3 s and was ended]\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(pids);
    panel::varnoToolPath() = tool(c.name, c.doctor);
    program("bin/journalctl", c.journal);
    show();
    // Generous: the bound, and time for a loaded machine.
    const bool collected = waitFor([&] { return isCollected(status()); }, 30s);
    const std::vector<pid_t> hung = pidsIn(pids);
    if (!collected) {
      for (pid_t pid : hung) kill(pid, SIGKILL);
    }
    ASSERT_TRUE(collected) << "the collection still waits for the program";
    EXPECT_EQ(content(), c.text);
    EXPECT_EQ(hung.size(), 2u);
    EXPECT_TRUE(allEnd(hung)) << "the program or its child still runs";
  }
}

TEST_F(DiagnosticsViewTest, ACollectionEndingOnAnotherViewOnlyWritesItsStatusBar) {
  ScopedOverride cfg(panel::configPath(), dir_.path() + "/missing.yaml");
  panel::varnoToolPath() = tool("slow", "sleep 1\necho late");
  CaptureStderr err;
  show();
  p().setView("settings");
  p().build();
  ASSERT_TRUE(exists(".root.g0.v0"));

  waitCollected();
  EXPECT_TRUE(exists(".root.g4.v1"));
  EXPECT_FALSE(exists(".root.txt"));
  EXPECT_EQ(eval("set ::cfg_role"), "laptop");
  // The missing text widget is no failure worth a line.
  EXPECT_EQ(err.text(), "");
}

TEST_F(DiagnosticsViewTest, ABuildOlderThanTheViewOnScreenStartsNoCollection) {
  // A refresh after an action copies the diagnostics view; before its step runs, the user goes
  // Back. The refresh's step draws nothing, and nothing is collected for a view not shown.
  show();
  waitCollected();
  panel::varnoToolPath() = tool("quick", "echo checked");
  interleave([&] { p().refreshNow(); }, [&] { (void)p().ir->evalScript(".root.h.back invoke"); });
  EXPECT_TRUE(exists(".root.sec"));
  EXPECT_FALSE(exists(".root.txt"));
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(readFakeLog(log_).empty());
  EXPECT_EQ(p().currentView(), "status");
}

TEST_F(DiagnosticsViewTest, CopyAllHandsOverTheWholeTextWithTheUsersEdits) {
  show();
  waitCollected();
  eval(".root.txt insert 1.0 {note: }");
  CommandRecorder rec({"copy", "view"});
  eval(".root.h.copy invoke\n.root.h.back invoke");
  EXPECT_THAT(
      rec.calls(),
      ElementsAre(std::vector<std::string>{"copy", "note: \n\n" + kSeparator + "\n\n\n", "report"},
                  std::vector<std::string>{"view", "status"}));
}

// However much the tool writes and whatever its bytes, the window answers while the text lands,
// and the text keeps the beginning of it: each line cut with "…" past 2000 characters, and the
// lines past what the widget takes in smoothly told in a line of their own.
TEST_F(DiagnosticsViewTest, AFloodOfOutputLandsBoundedWhileTheWindowAnswers) {
  std::string lines;
  for (int k = 1; k <= 300000; ++k) lines += "line " + std::to_string(k) + "\n";
  std::string shownLines;
  for (int k = 1; k <= 5000; ++k) shownLines += "line " + std::to_string(k) + "\n";
  std::string accents;
  for (int k = 0; k < 2500; ++k) accents += "\u00e9";
  const std::string hostileLine = "\0\x01\x1b[31m\xff\xfe"s + accents + "\n";
  const std::string hostileShown =
      "\0\x01\x1b[31m\uFFFD\uFFFD"s + accents.substr(0, 2 * 1991) + "\u2026";
  std::string hostile;
  for (int k = 0; k < 800; ++k) hostile += hostileLine;
  struct Case {
    std::string name;
    std::string output;
  } cases[] = {
      {"one line of megabytes", std::string(4 << 20, 'x')},
      {"many lines", lines},
      {"NUL, control and stray bytes in long lines", hostile},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = dir_.write("output", c.output);
    panel::varnoToolPath() = tool("flood", "cat '" + file + "'");
    show();
    eval(kLoopGapScript);
    waitCollected();
    eval("update");
    const int gap = std::stoi(eval("set ::gap_most"));
    eval("after cancel $::gap_after");
    EXPECT_LT(gap, 2000) << "the window served no event for " << gap << " ms";

    const std::string tail = "\n\n" + kSeparator + "\n\n";
    const std::string got = content();
    // Megabytes compared as whole strings: a diff of them would take minutes to print.
    ASSERT_TRUE(got.ends_with(tail)) << got.substr(0, 200);
    const std::string doctor = got.substr(0, got.size() - tail.size());
    if (c.name == "one line of megabytes") {
      EXPECT_TRUE(doctor == std::string(2000, 'x') + "\u2026") << doctor.size() << " bytes";
    } else if (c.name == "many lines") {
      EXPECT_TRUE(doctor == shownLines + "\u2026 295000 lines left out \u2026")
          << doctor.size() << " bytes";
    } else {
      // Whole lines up to what the text takes in, then the count of the rest.
      const size_t kept = doctor.size() / (hostileShown.size() + 1);
      ASSERT_GT(kept, 10u);
      ASSERT_LT(kept, 800u);
      std::string expected;
      for (size_t k = 0; k < kept; ++k) expected += hostileShown + "\n";
      expected += "\u2026 " + std::to_string(800 - kept) + " lines left out \u2026";
      EXPECT_TRUE(doctor == expected) << doctor.size() << " bytes";
    }
  }
}

}  // namespace
}  // namespace varno::testing
