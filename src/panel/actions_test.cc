/*
 * Table tests of the text helpers behind the panel's error box, status bar and privileged runner,
 * and of firstLine. Each case pairs an input with its exact output, so the limits the helpers keep
 * show up as numbers in the expected strings.
 */
#include "panel/actions.h"

#include <gtest/gtest.h>

#include <string>

#include "base/text.h"
#include "panel/panel.h"

namespace varno::panel {
namespace {

// firstLine cuts at LF only: a CR before the LF stays in the result, and a text that is empty or
// starts with LF gives an empty line.
TEST(FirstLine, TextBeforeTheFirstLineFeed) {
  EXPECT_EQ(firstLine("x\ny"), "x");
  EXPECT_EQ(firstLine("x\r\ny\nz"), "x\r");
  EXPECT_EQ(firstLine("no break"), "no break");
  EXPECT_EQ(firstLine("\nlater"), "");
  EXPECT_EQ(firstLine(""), "");
}

// Numbered lines "<prefix>1" to "<prefix>n", each ended by `end`.
std::string numbered(const std::string& prefix, int from, int to, const std::string& end) {
  std::string out;
  // For example numbered("l", 1, 3, "\n") is "l1\nl2\nl3\n"; the last line gets `end` too, so a
  // case appends an unended line when its text must not end with a break.
  for (int k = from; k <= to; ++k) out += prefix + std::to_string(k) + end;
  return out;
}

std::string times(const std::string& s, size_t n) {
  std::string out;
  for (size_t k = 0; k < n; ++k) out += s;
  return out;
}

using namespace std::string_literals;

// The box holds thirteen rows. A text that needs more keeps its first 8 rows and last 4 rows
// around one marker row: "fourteen do not" keeps l1..l8 and l11, l12, l13, end, so 14 - 8 - 4 = 2
// lines are left out. A text ending in LF has an empty last line, which takes one of the last four
// rows, so "many lines" keeps only three numbered lines (200000 - 8 - 3 = 199989).
TEST(BoxText, AFloodIsCutToItsFirstAndLastLinesAndNeverInsideACharacter) {
  // Too long for one row of the box: in "long lines" each kept line takes two rows, so 4 lines
  // fill the first 8 rows and 2 lines the last 4, and 9 - 4 - 2 = 3 are left out.
  const std::string l31 = std::string(30, 'w') + "#";  // wraps to two rows of the box
  struct Case {
    std::string name;
    std::string text;
    std::string want;
  };
  // CR LF and a lone CR each end a line, and every line comes out ended by LF: 1000 lines plus
  // "50%" and "100%" make 1002, and keeping 8 and 4 leaves out 990. The four tabs wrap to two
  // rows, so the first 8 rows are the tab line and t1..t6.
  const Case cases[] = {
      {"empty", "", ""},
      {"short", "rotate: certificate service unreachable",
       "rotate: certificate service unreachable"},
      {"Tcl and controls stay", "} [x] \"$y\"\n\t\x1b\x7f\0!"s, "} [x] \"$y\"\n\t\x1b\x7f\0!"s},
      {"empty lines first", "\n\nx\n", "\n\nx\n"},
      {"thirteen rows fit", numbered("l", 1, 12, "\n") + "l13", numbered("l", 1, 12, "\n") + "l13"},
      {"fourteen do not", numbered("l", 1, 13, "\n") + "end",
       numbered("l", 1, 8, "\n") + "\u2026 2 lines left out \u2026\n" +
           numbered("l", 11, 13, "\n") + "end"},
      {"many lines", numbered("line ", 1, 200000, "\n"),
       numbered("line ", 1, 8, "\n") + "\u2026 199989 lines left out \u2026\n" +
           numbered("line ", 199998, 200000, "\n")},
      {"CR LF and a lone CR end lines", numbered("n", 1, 1000, "\r\n") + "50%\r100%",
       numbered("n", 1, 8, "\n") + "\u2026 990 lines left out \u2026\n" +
           numbered("n", 999, 1000, "\n") + "50%\n100%"},
      {"short CR LF", "a\r\nb\rc\r\n", "a\nb\nc\n"},
      {"long lines take rows of the box", times(l31 + "\n", 8) + l31,
       times(l31 + "\n", 4) + "\u2026 3 lines left out \u2026\n" + l31 + "\n" + l31},
      {"one line without a line feed", std::string(10 << 20, 'x'),
       std::string(149, 'x') + "\u2026"},
      {"a line of exactly the most characters", std::string(150, 'x'), std::string(150, 'x')},
      {"two-byte characters", times("\u00e9", 151), times("\u00e9", 149) + "\u2026"},
      {"four-byte characters", times("\U0001F600", 400), times("\U0001F600", 149) + "\u2026"},
      {"invalid bytes count one each", std::string(148, 'a') + "\xff\xC0\x80\xE2\x82" + "zz",
       std::string(148, 'a') + "\xff" + "\u2026"},
      {"a sequence cut short by the end", std::string(140, 'a') + "\xE2\x82\xAC\xF0\x9F\x98",
       std::string(140, 'a') + "\xE2\x82\xAC\xF0\x9F\x98"},
      {"a tab is wide", times("\t", 4) + "\n" + numbered("t", 1, 15, "\n") + "t16",
       "\t\t\t\t\n" + numbered("t", 1, 6, "\n") + "\u2026 6 lines left out \u2026\n" +
           numbered("t", 13, 15, "\n") + "t16"},
  };
  // A line keeps at most 150 characters, counted as characters, not bytes: a longer one keeps 149
  // and gets "…". Each invalid byte counts as one character, so 148 'a' plus "\xff" reach 149 and
  // the rest goes, while a sequence cut short by the end of the text passes through as it stands.
  for (const Case& c : cases) {
    EXPECT_EQ(boxText(c.text), c.want) << c.name;
  }
}

// The bar keeps at most 2000 characters: a line of 2000 stays, and a longer one keeps 1999 plus
// "…". They are counted as characters, so 2001 three-byte euro signs keep 1999 of them; a NUL byte
// passes through.
TEST(BarLine, ALineLongerThanAnyScreenIsCutWithAnEllipsis) {
  struct Case {
    std::string line;
    std::string want;
  };
  const Case cases[] = {
      {"rotate: bad\0byte"s, "rotate: bad\0byte"s},
      {std::string(2000, 'x'), std::string(2000, 'x')},
      {std::string(4 << 20, 'x'), std::string(1999, 'x') + "\u2026"},
      {times("\u20ac", 2001), times("\u20ac", 1999) + "\u2026"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(barLine(c.line), c.want) << c.line.size() << " bytes";
  }
}

// A "sudo " goes only when it stands outside quotes. An escaped quote (\') opens nothing, so the
// "sudo " after it is removed, while an escaped \" inside double quotes does not end them. Only
// "sudo" followed by a space counts: a tab after it leaves the command as it was.
TEST(WithoutSudo, RemovesTheWordsTheShellWouldRunAndKeepsQuotedText) {
  // The file name holds both "sudo " and a single quote, so its quoted form puts a quote inside a
  // quoted word.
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
    // Starts at the opposite of the expected value, so each case shows withoutSudo writing `found`
    // both ways rather than leaving it as it was.
    bool privileged = !c.privileged;
    EXPECT_EQ(withoutSudo(c.command, privileged), c.want) << c.command;
    EXPECT_EQ(privileged, c.privileged) << c.command;
  }
}

}  // namespace
}  // namespace varno::panel
