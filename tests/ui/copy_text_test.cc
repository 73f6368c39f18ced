// The Copy buttons' command under a real Tk: varno::copy runs the clipboard tool found on
// PATH (the fakes of tests/fakes) and the status bar names the method, or shows the value,
// once the copy has ended; the window answers all the while.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <numeric>
#include <optional>
#include <thread>

#include "clipboard/clipboard.h"
#include "fake_log.h"
#include "panel/actions.h"
#include "scoped_override.h"
#include "stdout_redirect.h"
#include "support.h"
#include "tk_support.h"

namespace varno::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

using namespace std::chrono_literals;

// The longest the window may take to answer while a copy runs: a third of one tool's wait.
// Below the three seconds one hung tool would hold the window, with room for a loaded machine.
constexpr std::chrono::milliseconds kAnswer = 2s;

// Evaluates `script` on the window's thread; false, and a failure, when the window took kAnswer
// or longer to answer.
bool answers(const std::string& script) {
  const auto began = std::chrono::steady_clock::now();
  eval(script);
  const auto took = std::chrono::steady_clock::now() - began;
  EXPECT_LT(took, kAnswer) << "the window answered " << script << " only after "
                           << std::chrono::duration_cast<std::chrono::milliseconds>(took).count()
                           << " ms";
  return took < kAnswer;
}

class CopyTextTest : public TkTest {
 protected:
  void SetUp() override {
    TkTest::SetUp();
    p().setView("status");
    p().build();
    // Wide enough that the bar shows every message these tests read in full.
    eval("wm geometry . 1200x900\nupdate");
    ASSERT_TRUE(exists(".root.sb.t"));
  }

  // A copy still running would read PATH and the replaced escape after the test put them back.
  void TearDown() override {
    EXPECT_TRUE(copied()) << "a copy still runs at the end of the test";
    TkTest::TearDown();
  }

  // Runs `script` (a click) and waits until every copy it started has ended and shown its
  // outcome.
  void copy(const std::string& script) {
    eval(script);
    EXPECT_TRUE(copied()) << "the copy never ended: " << script;
  }
  static bool copied() {
    return waitFor([] { return panel::runningActionWorkers() == 0; }) && tryEval("update");
  }

  // Puts the named fakes (and the helper they source) alone on PATH.
  void install(std::initializer_list<std::string> tools) {
    std::filesystem::create_directory(bin);
    auto link = [&](const std::string& name) {
      std::filesystem::create_symlink(std::string(VARNO_FAKES_DIR) + "/" + name, bin + "/" + name);
    };
    link("_log.sh");
    for (const auto& name : tools) link(name);
  }

  TempDir dir;
  std::string bin = dir.path() + "/bin";
  std::string log = dir.path() + "/calls.log";
  ScopedEnv path{"PATH", bin};
  ScopedEnv logEnv{"VARNO_FAKE_LOG", log};
  std::vector<std::string> escapes;
  // Standard output taken for a terminal that records the escape; reset() puts the real
  // writer back.
  std::optional<ScopedOverride<clipboard::Osc52CopyFn>> osc{std::in_place, clipboard::osc52Copy,
                                                            recordEscape()};

 private:
  clipboard::Osc52CopyFn recordEscape() {
    return [this](const std::string& text) {
      escapes.push_back(text);
      return true;
    };
  }
};

TEST_F(CopyTextTest, TheInstalledToolGetsTheValueAndTheStatusBarNamesIt) {
  install({"xsel", "clip"});
  copy("varno::copy {10.42.0.7 {x} $y [z]} {mesh address}");

  EXPECT_EQ(text(".root.sb.t"), "Copied mesh address (xsel)");
  EXPECT_THAT(readFakeLog(log),
              ElementsAre(FakeCall{{"xsel", "--clipboard", "--input"}, "10.42.0.7 {x} $y [z]"}));
  EXPECT_THAT(escapes, IsEmpty());
}

TEST_F(CopyTextTest, TheOnlyToolFailingSendsTheEscapeAndStillReportsSuccess) {
  install({"pbcopy"});
  ScopedEnv fail("VARNO_FAKE_PBCOPY_EXIT", "1");
  copy("varno::copy \"line 1\\nline 2\" report");

  EXPECT_EQ(text(".root.sb.t"), "Copied report (osc52)");
  EXPECT_THAT(readFakeLog(log), ElementsAre(FakeCall{{"pbcopy"}, "line 1\nline 2"}));
  EXPECT_THAT(escapes, ElementsAre("line 1\nline 2"));
}

TEST_F(CopyTextTest, NoToolShowsTheValueAndCopiesNothing) {
  install({});
  const std::string value = "id [exec true] $x {y} \"z\"";
  copy("varno::copy " + panel::q(value) + " {machine ID}");

  EXPECT_EQ(text(".root.sb.t"),
            "No clipboard tool found: install wl-clipboard (or xclip). Value: " + value);
  EXPECT_THAT(readFakeLog(log), IsEmpty());
  EXPECT_THAT(escapes, IsEmpty());
}

TEST_F(CopyTextTest, NoToolInANarrowWindowCutsTheWordsAndKeepsTheValueWhole) {
  install({});
  // The narrow status view's width: the message is far wider than the bar.
  eval("wm geometry . 469x700\nupdate");
  const std::string prefix = "No clipboard tool found: ";
  struct Case {
    std::string value, shownEnd;
  };
  const Case cases[] = {
      {"4c1f0a9e7d3b42c8a6e5f1d2b3c4a5e6", "\u2026 4c1f0a9e7d3b42c8a6e5f1d2b3c4a5e6"},
      {"10.42.7.19", "\u2026 10.42.7.19"},
      // Lines of the value left out are marked after what is kept.
      {"first line of the report\nsecond\nthird", "\u2026 first line of the report\u2026"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    copy("varno::copy " + panel::q(c.value) + " {machine ID}");
    const std::string shown = text(".root.sb.t");
    EXPECT_TRUE(shown.starts_with(prefix)) << shown;
    EXPECT_TRUE(shown.ends_with(c.shownEnd)) << shown;
    EXPECT_LE(std::stoi(eval("winfo reqwidth .root.sb")), std::stoi(eval("winfo width .root.sb")));
  }
  // A value wider than the bar is cut at its end like any text.
  const std::string wide(300, '7');
  copy("varno::copy " + panel::q(wide) + " {machine ID}");
  const std::string shown = text(".root.sb.t");
  EXPECT_TRUE(shown.starts_with(prefix + "install")) << shown;
  EXPECT_TRUE(shown.ends_with("7\u2026")) << shown;
  ScopedEnv usual("PATH", "/usr/bin:/bin");  // the screenshot tool
  screenshot("copy-no-tool-narrow");
}

TEST_F(CopyTextTest, EveryToolFailingSendsTheEscapeOnlyToATerminal) {
  install({"pbcopy"});
  ScopedEnv fail("VARNO_FAKE_PBCOPY_EXIT", "1");
  ScopedEnv term("TERM", "xterm-256color");
  osc.reset();
  const std::string value = "4c1f0a9e7d3b42c8";

  // Test output waits until standard output is back.
  std::string onTerminal;
  {
    StdoutToTerminal terminal;
    copy("varno::copy " + value + " {machine ID}");
    onTerminal = terminal.take();
  }
  EXPECT_EQ(onTerminal, clipboard::osc52Escape(value, "xterm-256color"));
  EXPECT_EQ(text(".root.sb.t"), "Copied machine ID (osc52)");

  // Started from the desktop, standard output is a log file: nothing goes there, and the
  // status bar says nothing was copied.
  const std::string out = dir.path() + "/session.log";
  const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  {
    StdoutTo redirect(fd);
    copy("varno::copy " + value + " {machine ID}");
  }
  close(fd);
  EXPECT_EQ(readFile(out), "");
  EXPECT_EQ(text(".root.sb.t"),
            "No clipboard tool found: install wl-clipboard (or xclip). Value: " + value);
  EXPECT_THAT(readFakeLog(log),
              ElementsAre(FakeCall{{"pbcopy"}, value}, FakeCall{{"pbcopy"}, value}));
}

// A clipboard tool that never ends (its display server does not answer) before one that works,
// and clicks while the copy waits for it: the window answers each at once, and however many
// come, one copy follows at most, of the value clicked last; its outcome ends in the bar.
TEST_F(CopyTextTest, AHungToolNeitherFreezesTheWindowNorPilesUpClicks) {
  install({"xclip", "xsel"});
  ScopedEnv hang("VARNO_FAKE_XCLIP_HANG", dir.path() + "/xclip.hang");
  std::vector<int> each(20);
  std::iota(each.begin(), each.end(), 0);
  struct Case {
    std::string name;
    std::vector<int> clicks;  // n: the value 10.42.0.n, copied as "address n"
    std::vector<int> copied;  // the values the tools got, in order
  };
  const Case cases[] = {
      {"one button clicked twenty times", std::vector<int>(20, 7), {7}},
      {"twenty values", each, {0, 19}},
      {"back to the value being copied", {0, 1, 2, 3, 0}, {0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(log);
    auto click = [&](int n) {
      const std::string v = std::to_string(n);
      return answers("varno::copy 10.42.0." + v + " {address " + v + "}");
    };
    ASSERT_TRUE(click(c.clicks.front()));
    // The copy waits for the hung tool from here on: every other click comes while it runs.
    ASSERT_TRUE(waitFor([&] { return readFakeLog(log).size() == 1; }));
    for (size_t i = 1; i < c.clicks.size(); ++i) ASSERT_TRUE(click(c.clicks[i]));
    // Far beyond the two copies of a hung tool's three seconds each, on a loaded machine.
    const auto end = std::chrono::steady_clock::now() + 60s;
    while (panel::runningActionWorkers() > 0 && std::chrono::steady_clock::now() < end) {
      ASSERT_TRUE(answers("winfo exists .root.sb.t"));
      std::this_thread::sleep_for(50ms);
    }
    ASSERT_EQ(panel::runningActionWorkers(), 0u) << "the copies never ended";

    std::vector<FakeCall> expected;
    for (int n : c.copied) {
      const std::string value = "10.42.0." + std::to_string(n);
      expected.push_back({{"xclip", "-selection", "clipboard"}, value});
      expected.push_back({{"xsel", "--clipboard", "--input"}, value});
    }
    EXPECT_EQ(readFakeLog(log), expected);
    EXPECT_EQ(text(".root.sb.t"), "Copied address " + std::to_string(c.copied.back()) + " (xsel)");
  }
}

}  // namespace
}  // namespace varno::testing
