/*
 * Tests the clipboard component at three depths. Copy and Available run with FakeTools in scope,
 * whose installed, failing and terminal settings decide what the replaceable operations answer.
 * osc52Escape's bytes are checked against a Base64 written independently. The real osc52Copy and
 * runTool run against a pty, a file, a pipe and scripts on a PATH set to VARNO_FAKES_DIR.
 */
#include "clipboard/clipboard.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <optional>
#include <set>

#include "clipboard_fakes.h"
#include "fake_log.h"
#include "scoped_override.h"
#include "stdout_redirect.h"
#include "support.h"

namespace varno::clipboard {
namespace {

using ::testing::ElementsAre;
using testing::FakeCall;
using testing::FakeTools;
using ::testing::IsEmpty;
using testing::ScopedEnv;
using testing::ScopedOverride;
using testing::StdoutTo;
using testing::StdoutToTerminal;
using testing::TempDir;

// One row: which tool names are installed, which of them fail and whether standard output is a
// terminal, with what Available, Copy and the order of runs must give for that.
struct CopyCase {
  std::string name;
  std::set<std::string> installed;
  std::set<std::string> failing;
  bool available;
  std::optional<std::string> method;  // nullopt: nothing copied
  std::vector<std::string> ran;
  bool terminal = true;
};

void PrintTo(const CopyCase& c, std::ostream* os) { *os << c.name; }

class CopyTest : public ::testing::TestWithParam<CopyCase> {};

// Available runs before Copy, so each row also shows that looking tools up starts none. Every tool
// that ran must have had the same text, and the escape is expected exactly when the method is
// "osc52".
TEST_P(CopyTest, TriesInstalledToolsInOrderAndFallsBackToTheEscape) {
  const CopyCase& c = GetParam();
  FakeTools tools;
  tools.installed = c.installed;
  tools.failing = c.failing;
  tools.terminal = c.terminal;

  EXPECT_EQ(Available(), c.available);
  EXPECT_THAT(tools.runs, IsEmpty()) << "Available runs nothing";

  EXPECT_EQ(Copy("10.42.0.7"), c.method);
  EXPECT_EQ(tools.ranNames(), c.ran);
  for (const auto& r : tools.runs) EXPECT_EQ(r.text, "10.42.0.7");
  if (c.method == "osc52") {
    EXPECT_THAT(tools.escapes, ElementsAre("10.42.0.7"));
  } else {
    EXPECT_THAT(tools.escapes, IsEmpty());
  }
}

const std::set<std::string> kAll = {"wl-copy", "xclip", "xsel", "pbcopy", "clip"};

// A missing or failing tool passes the turn to the next in order. With no tool working, the result
// is "osc52" only while terminal stays true, and nullopt when it is false. Available is true
// whenever any tool is installed, however it fails.
INSTANTIATE_TEST_SUITE_P(
    Clipboard, CopyTest,
    ::testing::Values(
        CopyCase{"AllWorking", kAll, {}, true, "wl-copy", {"wl-copy"}},
        CopyCase{"OnlyXsel", {"xsel"}, {}, true, "xsel", {"xsel"}},
        CopyCase{"OnlyClip", {"clip"}, {}, true, "clip", {"clip"}},
        CopyCase{"WlCopyFailsXclipWorks",
                 {"wl-copy", "xclip", "pbcopy"},
                 {"wl-copy"},
                 true,
                 "xclip",
                 {"wl-copy", "xclip"}},
        CopyCase{"FailingToolsAreSkippedUntilOneWorks",
                 kAll,
                 {"wl-copy", "xclip", "xsel"},
                 true,
                 "pbcopy",
                 {"wl-copy", "xclip", "xsel", "pbcopy"}},
        CopyCase{"OnlyPbcopyAndItFails", {"pbcopy"}, {"pbcopy"}, true, "osc52", {"pbcopy"}},
        CopyCase{"EveryToolFails",
                 kAll,
                 kAll,
                 true,
                 "osc52",
                 {"wl-copy", "xclip", "xsel", "pbcopy", "clip"}},
        CopyCase{"EveryToolFailsAndNoTerminal",
                 kAll,
                 kAll,
                 true,
                 std::nullopt,
                 {"wl-copy", "xclip", "xsel", "pbcopy", "clip"},
                 false},
        CopyCase{"NoToolInstalled", {}, {}, false, "osc52", {}},
        CopyCase{"NoToolInstalledAndNoTerminal", {}, {}, false, std::nullopt, {}, false}),
    [](const auto& info) { return info.param.name; });

// Four failures leave clip as the one that works, so all five run once, each at its found path
// with its own arguments. The name reported is the listed one, not the path, and even the empty
// text runs every tool.
TEST(Clipboard, RunsEachToolAtItsFoundPathWithItsArgumentsAndReportsTheListedName) {
  FakeTools tools;
  tools.installed = kAll;
  tools.failing = {"wl-copy", "xclip", "xsel", "pbcopy"};

  EXPECT_EQ(Copy(""), "clip");
  using Run = FakeTools::Run;
  EXPECT_THAT(tools.runs,
              ElementsAre(Run{"/opt/fake/bin/wl-copy", {}, ""},
                          Run{"/opt/fake/bin/xclip", {"-selection", "clipboard"}, ""},
                          Run{"/opt/fake/bin/xsel", {"--clipboard", "--input"}, ""},
                          Run{"/opt/fake/bin/pbcopy", {}, ""}, Run{"/opt/fake/bin/clip", {}, ""}));
  EXPECT_THAT(tools.escapes, IsEmpty());
}

// With xclip and clip installed, the look-ups end at xclip, the second name. With nothing
// installed, all five are looked up.
TEST(Clipboard, AvailabilityStopsAtTheFirstToolFound) {
  FakeTools tools;
  tools.installed = {"xclip", "clip"};
  EXPECT_TRUE(Available());
  EXPECT_THAT(tools.lookups, ElementsAre("wl-copy", "xclip"));

  tools.installed.clear();
  tools.lookups.clear();
  EXPECT_FALSE(Available());
  EXPECT_THAT(tools.lookups, ElementsAre("wl-copy", "xclip", "xsel", "pbcopy", "clip"));
}

// ---- the escape's bytes

const std::string kHead = "\x1b]52;c;";
const std::string kBel = "\x07";
const std::string kOpen = "\x1bP";
const std::string kEnd = "\x1b\\";

// RFC 4648 Base64, written out bit by bit so that it shares nothing with the code under test.
std::string referenceBase64(const std::string& in) {
  static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  // Each byte becomes eight '0'/'1' characters, highest bit first, padded with '0' to a multiple
  // of six, then six at a time become one letter. For example, "f" is 01100110, padded to 011001
  // 100000, which is 25 and 32, "Zg", then "==".
  std::string bits;
  for (unsigned char c : in) {
    for (int b = 7; b >= 0; --b) bits += ((c >> b) & 1) ? '1' : '0';
  }
  while (bits.size() % 6 != 0) bits += '0';
  std::string out;
  for (size_t i = 0; i < bits.size(); i += 6)
    out += alphabet[std::stoi(bits.substr(i, 6), nullptr, 2)];
  while (out.size() % 4 != 0) out += '=';
  return out;
}

// Byte i is (i*37+11) mod 256, so 0 gives 11 and 1 gives 48. Since 37 is odd, any 256 consecutive
// bytes are all different.
std::string varied(size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += static_cast<char>((i * 37 + 11) % 256);
  return s;
}

TEST(Osc52Escape, PlainFormEncodesKnownVectors) {
  // RFC 4648 section 10: every padding length.
  const std::pair<std::string, std::string> vectors[] = {{"", ""},
                                                         {"f", "Zg=="},
                                                         {"fo", "Zm8="},
                                                         {"foo", "Zm9v"},
                                                         {"foob", "Zm9vYg=="},
                                                         {"fooba", "Zm9vYmE="},
                                                         {"foobar", "Zm9vYmFy"}};
  for (const auto& [text, b64] : vectors) {
    EXPECT_EQ(osc52Escape(text, ""), kHead + b64 + kBel) << text;
  }
  EXPECT_EQ(osc52Escape("hi", "screen"), kOpen + kHead + "aGk=" + kBel + kEnd);
}

// Sizes sit at the 76-character piece limit: 57 bytes encode to 76 (one full piece), 114 to 152
// (two), and 117 to 156 (two full and one of 4).
struct EscapeCase {
  size_t bytes;
  size_t encodedLength;
  // (offset, length) of each piece of the Base64 text under screen.
  std::vector<std::pair<size_t, size_t>> pieces;
};

void PrintTo(const EscapeCase& c, std::ostream* os) { *os << c.bytes << " bytes"; }

class EscapeBytesTest : public ::testing::TestWithParam<EscapeCase> {};

// The screen form needs TERM to begin with "screen" exactly, so "Screen" and " screen" get the
// plain form.
TEST_P(EscapeBytesTest, PlainAndScreenForms) {
  const EscapeCase& c = GetParam();
  std::string text = varied(c.bytes);
  std::string b64 = referenceBase64(text);
  ASSERT_EQ(b64.size(), c.encodedLength);

  std::string plain = kHead + b64 + kBel;
  for (std::string term : {"", "xterm-256color", "tmux-256color", "Screen", "linux", " screen"}) {
    EXPECT_EQ(osc52Escape(text, term), plain) << "TERM=" << term;
  }

  // Pieces are joined by kEnd then kOpen. With 0 bytes there is no piece, and the result is kOpen,
  // head, kBel, kEnd.
  std::string screen = kOpen + kHead;
  for (size_t i = 0; i < c.pieces.size(); ++i) {
    if (i > 0) screen += kEnd + kOpen;
    screen += b64.substr(c.pieces[i].first, c.pieces[i].second);
  }
  screen += kBel + kEnd;
  for (std::string term : {"screen", "screen-256color", "screen.xterm-256color"}) {
    EXPECT_EQ(osc52Escape(text, term), screen) << "TERM=" << term;
  }
}

INSTANTIATE_TEST_SUITE_P(Clipboard, EscapeBytesTest,
                         ::testing::Values(EscapeCase{0, 0, {}}, EscapeCase{57, 76, {{0, 76}}},
                                           EscapeCase{114, 152, {{0, 76}, {76, 76}}},
                                           EscapeCase{117, 156, {{0, 76}, {76, 76}, {152, 4}}}),
                         [](const auto& info) {
                           return std::to_string(info.param.bytes) + "Bytes";
                         });

// ---- the real escape writer on standard output

TEST(Osc52Copy, WritesTheEscapeForTheCurrentTermToATerminal) {
  // Both calls write to the same terminal in turn, TERM unset then screen-256color, so the
  // read-back shows TERM being read at each call.
  bool written[2];
  std::string onTerminal;
  {
    StdoutToTerminal terminal;
    {
      ScopedEnv term("TERM", std::nullopt);
      written[0] = osc52Copy("hi");
    }
    {
      ScopedEnv term("TERM", "screen-256color");
      written[1] = osc52Copy("hi");
    }
    onTerminal = terminal.take();
  }
  EXPECT_TRUE(written[0]);
  EXPECT_TRUE(written[1]);
  EXPECT_EQ(onTerminal, kHead + "aGk=" + kBel + kOpen + kHead + "aGk=" + kBel + kEnd);
}

TEST(Osc52Copy, WritesNothingWhereStandardOutputIsNoTerminal) {
  // Both a regular file and a pipe whose reader is closed must get false and no write, so the file
  // stays empty and no SIGPIPE is held pending.
  TempDir dir;
  std::string path = dir.path() + "/out";
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  close(fds[0]);  // a reader that has gone: a write would raise SIGPIPE
  bool written[2];
  {
    StdoutTo redirect(fd);
    written[0] = osc52Copy("a desktop log is no clipboard");
  }
  {
    StdoutTo redirect(fds[1]);
    written[1] = osc52Copy("text nobody reads");
  }
  close(fd);
  close(fds[1]);
  EXPECT_FALSE(written[0]);
  EXPECT_FALSE(written[1]);
  EXPECT_EQ(testing::readFile(path), "");

  sigset_t pending;
  sigpending(&pending);
  EXPECT_FALSE(sigismember(&pending, SIGPIPE));
}

// A terminal that stopped taking output (Ctrl-S, or nobody reads it): the escape is given up in
// time and counts as no copy.
TEST(Osc52Copy, ATerminalThatTakesNothingCountsAsNoCopyInTime) {
  // Standard output becomes the slave of a fresh pty that fillUp must fill first, so while nobody
  // reads the master the 400000-byte escape cannot go through.
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const int slave = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(slave, 0);
  ASSERT_TRUE(testing::fillUp(slave));

  std::future<bool> copy;
  bool returned;
  {
    StdoutTo redirect(slave);
    const auto began = std::chrono::steady_clock::now();
    // Run on its own thread so that a copy that waits for ever cannot stop the test; 20 s is far
    // above kEscapeBound.
    copy = std::async(std::launch::async, [] { return osc52Copy(std::string(400'000, 'r')); });
    returned = copy.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    // A copy still waiting is let through, so that the test can end.
    char buf[65536];
    // A future from std::async waits in its destructor for its task, so the master is drained
    // every 100 ms until a blocked write lets the copy end.
    while (copy.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
      pollfd in{master, POLLIN, 0};
      if (poll(&in, 1, 100) > 0) (void)read(master, buf, sizeof buf);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(20));
  }
  close(slave);
  close(master);
  ASSERT_TRUE(returned) << "the copy waited for the terminal";
  EXPECT_FALSE(copy.get());
}

// ---- the real runner against the fake tools of tests/fakes

class FakeToolsOnPath : public ::testing::Test {
 protected:
  // Members are built in declared order: dir, then the log path inside it, then VARNO_FAKE_LOG set
  // to that path. osc52Copy becomes a recorder answering true, so a fall-back shows up in escapes.
  TempDir dir;
  std::string log = dir.path() + "/calls.log";
  ScopedEnv path{"PATH", VARNO_FAKES_DIR};
  ScopedEnv logEnv{"VARNO_FAKE_LOG", log};
  std::vector<std::string> escapes;
  ScopedOverride<Osc52CopyFn> osc{osc52Copy, [this](const std::string& text) {
                                    escapes.push_back(text);
                                    return true;
                                  }};
};

TEST_F(FakeToolsOnPath, FirstToolFailsSecondGetsTheTextOnStandardInput) {
  // With only wl-copy set to exit 1, the text with a tab and newlines must reach both wl-copy and
  // xclip unchanged.
  ScopedEnv fail("VARNO_FAKE_WL_COPY_EXIT", "1");
  const std::string text = "line one\twith a tab\nline two\n";

  EXPECT_TRUE(Available());
  EXPECT_EQ(Copy(text), "xclip");
  EXPECT_THAT(testing::readFakeLog(log),
              ElementsAre(FakeCall{{"wl-copy"}, text},
                          FakeCall{{"xclip", "-selection", "clipboard"}, text}));
  EXPECT_THAT(escapes, IsEmpty());
}

TEST_F(FakeToolsOnPath, EveryToolFailingRunsAllFiveThenTheEscape) {
  // Exit codes 1, 2 and 127 all count as failure; only after all five have run does the text go to
  // the escape.
  ScopedEnv f1("VARNO_FAKE_WL_COPY_EXIT", "1");
  ScopedEnv f2("VARNO_FAKE_XCLIP_EXIT", "2");
  ScopedEnv f3("VARNO_FAKE_XSEL_EXIT", "1");
  ScopedEnv f4("VARNO_FAKE_PBCOPY_EXIT", "127");
  ScopedEnv f5("VARNO_FAKE_CLIP_EXIT", "1");

  EXPECT_EQ(Copy(""), "osc52");
  EXPECT_THAT(
      testing::readFakeLog(log),
      ElementsAre(FakeCall{{"wl-copy"}, ""}, FakeCall{{"xclip", "-selection", "clipboard"}, ""},
                  FakeCall{{"xsel", "--clipboard", "--input"}, ""}, FakeCall{{"pbcopy"}, ""},
                  FakeCall{{"clip"}, ""}));
  EXPECT_THAT(escapes, ElementsAre(""));
}

// A tool that never ends (its display server does not answer) counts as failed once its time is
// up and goes with what it started; the next tool gets the text, and the process it leaves to
// serve the clipboard runs on.
TEST_F(FakeToolsOnPath, AToolThatNeverEndsIsEndedAndTheNextOneCopies) {
  const std::string hung = dir.path() + "/hung";
  const std::string served = dir.path() + "/served";
  ScopedEnv hang("VARNO_FAKE_WL_COPY_HANG", hung);
  ScopedEnv serve("VARNO_FAKE_XCLIP_SERVE", served);
  const std::string text = "10.42.7.19";
  // The server is meant to outlive Copy, so its processes are killed when the test's scope ends,
  // whichever assertion stops it.
  struct EndServer {
    const std::string& file;
    ~EndServer() {
      for (pid_t pid : testing::pidsIn(file)) kill(pid, SIGKILL);
    }
  } endServer{served};

  // If Copy is still waiting after 30 s, the hung processes are killed first, so that the future's
  // destructor can return.
  auto copy = std::async(std::launch::async, [&] { return Copy(text); });
  // Generous: the tool's bound and more, on a loaded machine.
  const bool returned = copy.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  const std::vector<pid_t> hungPids = testing::pidsIn(hung);
  if (!returned) {
    for (pid_t pid : hungPids) kill(pid, SIGKILL);
  }
  ASSERT_TRUE(returned) << "the copy still waits for the tool that never ends";
  EXPECT_EQ(copy.get(), "xclip");
  EXPECT_THAT(testing::readFakeLog(log),
              ElementsAre(FakeCall{{"wl-copy"}, text},
                          FakeCall{{"xclip", "-selection", "clipboard"}, text}));
  EXPECT_THAT(escapes, IsEmpty());
  // Two ids, the hung tool and one process it started, must both have ended, while the one server
  // left by xclip must still run.
  EXPECT_EQ(hungPids.size(), 2u);
  EXPECT_TRUE(testing::allEnd(hungPids)) << "the tool that never ends, or its child, still runs";
  const std::vector<pid_t> server = testing::pidsIn(served);
  ASSERT_EQ(server.size(), 1u);
  EXPECT_FALSE(testing::hasEnded(server[0])) << "the clipboard's server was ended";
}

// With PATH set to the empty temp dir, no look-up succeeds, nothing is logged, and Copy ends at
// the recorder.
TEST_F(FakeToolsOnPath, NoToolOnPathIsNotAvailable) {
  ScopedEnv emptyPath("PATH", dir.path());
  EXPECT_FALSE(Available());
  EXPECT_EQ(Copy("x"), "osc52");
  EXPECT_THAT(testing::readFakeLog(log), IsEmpty());
}

}  // namespace
}  // namespace varno::clipboard
