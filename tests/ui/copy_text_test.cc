// The Copy buttons' command under a real Tk: varno::copy runs the clipboard tool found on
// PATH (the fakes of tests/fakes) and the status bar names the method, or shows the value.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "clipboard/clipboard.h"
#include "fake_log.h"
#include "scoped_override.h"
#include "support.h"
#include "tk_support.h"

namespace varno::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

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
  ScopedOverride<clipboard::Osc52CopyFn> osc{
      clipboard::osc52Copy, [this](const std::string& text) { escapes.push_back(text); }};
};

TEST_F(CopyTextTest, TheInstalledToolGetsTheValueAndTheStatusBarNamesIt) {
  install({"xsel", "clip"});
  eval("varno::copy {10.42.0.7 {x} $y [z]} {mesh address}");

  EXPECT_EQ(text(".root.sb.t"), "Copied mesh address (xsel)");
  EXPECT_THAT(readFakeLog(log),
              ElementsAre(FakeCall{{"xsel", "--clipboard", "--input"}, "10.42.0.7 {x} $y [z]"}));
  EXPECT_THAT(escapes, IsEmpty());
}

TEST_F(CopyTextTest, TheOnlyToolFailingSendsTheEscapeAndStillReportsSuccess) {
  install({"pbcopy"});
  ScopedEnv fail("VARNO_FAKE_PBCOPY_EXIT", "1");
  eval("varno::copy \"line 1\\nline 2\" report");

  EXPECT_EQ(text(".root.sb.t"), "Copied report (osc52)");
  EXPECT_THAT(readFakeLog(log), ElementsAre(FakeCall{{"pbcopy"}, "line 1\nline 2"}));
  EXPECT_THAT(escapes, ElementsAre("line 1\nline 2"));
}

TEST_F(CopyTextTest, NoToolShowsTheValueAndCopiesNothing) {
  install({});
  const std::string value = "id [exec true] $x {y} \"z\"";
  eval("varno::copy " + panel::q(value) + " {machine ID}");

  EXPECT_EQ(text(".root.sb.t"),
            "No clipboard tool found: install wl-clipboard (or xclip). Value: " + value);
  EXPECT_THAT(readFakeLog(log), IsEmpty());
  EXPECT_THAT(escapes, IsEmpty());
}

}  // namespace
}  // namespace varno::testing
