#include "panel/actions.h"

#include <gtest/gtest.h>

#include "base/text.h"
#include "panel/panel.h"

namespace varno::panel {
namespace {

TEST(FirstLine, TextBeforeTheFirstLineFeed) {
  EXPECT_EQ(firstLine("x\ny"), "x");
  EXPECT_EQ(firstLine("x\r\ny\nz"), "x\r");
  EXPECT_EQ(firstLine("no break"), "no break");
  EXPECT_EQ(firstLine("\nlater"), "");
  EXPECT_EQ(firstLine(""), "");
}

TEST(WithoutSudo, RemovesTheWordsTheShellWouldRunAndKeepsQuotedText) {
  const std::string apt = "/etc/apt/sources.list.d/sudo it's.list";
  struct Case {
    std::string command;
    std::string want;
    bool privileged;
  };
  const Case cases[] = {
      {"sudo varno rotate", "varno rotate", true},
      {"sudo systemctl enable --now varno-agentd", "systemctl enable --now varno-agentd", true},
      {"sudo mv 'a b' 'a b.disabled-by-varno' && sudo apt-get update",
       "mv 'a b' 'a b.disabled-by-varno' && apt-get update", true},
      // A file name that holds "sudo " is one quoted word: it must come out as it went in.
      {"sudo mv " + base::shq(apt) + " " + base::shq(apt + ".disabled-by-varno") +
           " && sudo apt-get update",
       "mv " + base::shq(apt) + " " + base::shq(apt + ".disabled-by-varno") + " && apt-get update",
       true},
      {"echo \"sudo x\" 'sudo y' \\'sudo z", "echo \"sudo x\" 'sudo y' \\'z", true},
      {"echo \"a \\\" sudo b\"", "echo \"a \\\" sudo b\"", false},
      {"sudo\tvarno rotate", "sudo\tvarno rotate", false},
      {"cat '/tmp/sudo notes'", "cat '/tmp/sudo notes'", false},
      {"varno doctor", "varno doctor", false},
  };
  for (const Case& c : cases) {
    bool privileged = !c.privileged;
    EXPECT_EQ(withoutSudo(c.command, privileged), c.want) << c.command;
    EXPECT_EQ(privileged, c.privileged) << c.command;
  }
}

}  // namespace
}  // namespace varno::panel
