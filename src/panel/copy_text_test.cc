/*
 * Parameterised tests of copyStatusText against fake clipboard tools. Each case sets which tools
 * are installed, which of them fail and whether a terminal can take the escape. It then checks the
 * status text, the order the tools ran in, the text each tool got, and whether the value went out
 * as an escape.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

#include "clipboard_fakes.h"
#include "panel/panel.h"

namespace varno::panel {
namespace {

using ::testing::ElementsAre;
using testing::FakeTools;
using ::testing::IsEmpty;

// `ran` is the order the fakes were run in; `escaped` means the value went out exactly once as a
// terminal escape; a false `terminal` leaves the escape nowhere to go.
struct CopyTextCase {
  std::string name;
  std::set<std::string> installed;
  std::set<std::string> failing;
  std::string value;
  std::string okText;
  std::string statusText;
  std::vector<std::string> ran;
  bool escaped;
  bool terminal = true;
};

// Makes a failing case show up in gtest output by its name rather than by its bytes.
void PrintTo(const CopyTextCase& c, std::ostream* os) { *os << c.name; }

class CopyStatusTextTest : public ::testing::TestWithParam<CopyTextCase> {};

TEST_P(CopyStatusTextTest, ReportsTheMethodOrTheValue) {
  const CopyTextCase& c = GetParam();
  FakeTools tools;
  tools.installed = c.installed;
  tools.failing = c.failing;
  tools.terminal = c.terminal;

  EXPECT_EQ(copyStatusText(c.value, c.okText), c.statusText);
  EXPECT_EQ(tools.ranNames(), c.ran);
  // Every tool that ran got the value itself, unchanged.
  for (const auto& run : tools.runs) EXPECT_EQ(run.text, c.value);
  if (c.escaped) {
    EXPECT_THAT(tools.escapes, ElementsAre(c.value));
  } else {
    EXPECT_THAT(tools.escapes, IsEmpty());
  }
}

// Tools run in turn until one works, and the status names it: a failing wl-copy falls through to
// xclip. When every installed tool fails, the escape is tried and the status says osc52. With no
// terminal either, or with no tool at all, the status ends with the value. With no tool, nothing
// runs and no escape is sent.
INSTANTIATE_TEST_SUITE_P(
    Panel, CopyStatusTextTest,
    ::testing::Values(
        CopyTextCase{"OnlyXselWorks",
                     {"xsel"},
                     {},
                     "10.42.0.7",
                     "Copied mesh address",
                     "Copied mesh address (xsel)",
                     {"xsel"},
                     false},
        CopyTextCase{"WlCopyFailsXclipWorks",
                     {"wl-copy", "xclip"},
                     {"wl-copy"},
                     "4f2a9c",
                     "Machine ID copied. Send it to your admin.",
                     "Machine ID copied. Send it to your admin. (xclip)",
                     {"wl-copy", "xclip"},
                     false},
        CopyTextCase{"OnlyToolFailsGoesOutAsEscape",
                     {"pbcopy"},
                     {"pbcopy"},
                     "report\ntext",
                     "Copied report",
                     "Copied report (osc52)",
                     {"pbcopy"},
                     true},
        CopyTextCase{
            "OnlyToolFailsAndNoTerminalShowsTheValue",
            {"pbcopy"},
            {"pbcopy"},
            "report\ntext",
            "Copied report",
            "No clipboard tool found: install wl-clipboard (or xclip). Value: report\ntext",
            {"pbcopy"},
            false,
            false},
        CopyTextCase{"NoToolShowsTheValue",
                     {},
                     {},
                     "10.42.0.7",
                     "Copied mesh address",
                     "No clipboard tool found: install wl-clipboard (or xclip). Value: 10.42.0.7",
                     {},
                     false},
        CopyTextCase{"EmptyValueIsCopiedLikeAnyOther",
                     {"wl-copy"},
                     {},
                     "",
                     "Machine ID copied. Send it to your admin.",
                     "Machine ID copied. Send it to your admin. (wl-copy)",
                     {"wl-copy"},
                     false}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace varno::panel
