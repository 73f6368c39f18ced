#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

#include "clipboard/clipboard.h"
#include "panel/panel.h"
#include "scoped_override.h"

namespace varno::panel {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::ScopedOverride;

struct CopyTextCase {
  std::string name;
  std::set<std::string> installed;
  std::set<std::string> failing;
  std::string value;
  std::string okText;
  std::string statusText;
  std::vector<std::string> ran;
  bool escaped;
};

void PrintTo(const CopyTextCase& c, std::ostream* os) { *os << c.name; }

class CopyStatusTextTest : public ::testing::TestWithParam<CopyTextCase> {};

TEST_P(CopyStatusTextTest, ReportsTheMethodOrTheValue) {
  const CopyTextCase& c = GetParam();
  std::vector<std::string> ran, received, escaped;
  ScopedOverride look(clipboard::lookPath,
                      [&](const std::string& name) -> base::Result<std::string> {
                        if (!c.installed.contains(name)) return base::fail("not found", ENOENT);
                        return "/usr/bin/" + name;
                      });
  ScopedOverride run(clipboard::runTool,
                     [&](const std::string& path, const std::vector<std::string>&,
                         const std::string& text) -> std::optional<base::Error> {
                       std::string name = path.substr(path.rfind('/') + 1);
                       ran.push_back(name);
                       received.push_back(text);
                       if (c.failing.contains(name)) return base::Error{"exit status 1"};
                       return std::nullopt;
                     });
  ScopedOverride osc(clipboard::osc52Copy,
                     [&](const std::string& text) { escaped.push_back(text); });

  EXPECT_EQ(copyStatusText(c.value, c.okText), c.statusText);
  EXPECT_EQ(ran, c.ran);
  for (const auto& text : received) EXPECT_EQ(text, c.value);
  if (c.escaped) {
    EXPECT_THAT(escaped, ElementsAre(c.value));
  } else {
    EXPECT_THAT(escaped, IsEmpty());
  }
}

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
