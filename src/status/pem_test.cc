/*
 * Table test of firstPEMBlock: each case builds input text, mostly with block(), and compares the
 * result with a decoded string or nullopt. The good inputs cover free labels, text around the
 * block, header lines, CRLF line ends, trailing blanks and all three padding forms. Each damaged
 * block is followed by a good one, so "hello" as the result shows the search went past the damage.
 * The last group has no acceptable block at all.
 */
#include "status/pem.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace varno::status {
namespace {

// "hello" in Base64.
constexpr const char* kHello = "aGVsbG8=";

// Writes one block ending in a newline; an empty endLabel reuses label, so a mismatched end needs
// a non-empty third argument.
std::string block(const std::string& label, const std::string& body,
                  const std::string& endLabel = "") {
  return "-----BEGIN " + label + "-----\n" + body + "\n-----END " +
         (endLabel.empty() ? label : endLabel) + "-----\n";
}

TEST(FirstPEMBlock, Table) {
  // In the "truncated block swallows" case, the first block's data runs into the second opening
  // line, which starts with dashes and makes it fail; the search resumes at the line after the
  // first opening, so the second opening is still found.
  const struct {
    const char* what;
    std::string text;
    // nullopt means no block is found; an empty string is a block that decodes to zero bytes, as
    // in "empty block".
    std::optional<std::string> want;
  } cases[] = {
      {"certificate", block("CERTIFICATE", kHello), "hello"},
      {"any label", block("EC PRIVATE KEY", kHello), "hello"},
      {"text around it", "subject=x\n" + block("CERTIFICATE", kHello) + "bye\n", "hello"},
      {"Base64 over lines, blanks inside", block("X", "aGVs\n bG8 =\t"), "hello"},
      {"headers and a blank line",
       block("X", "Proc-Type: 4,ENCRYPTED\nDEK-Info: AES-128-CBC,00\n\n" + std::string(kHello)),
       "hello"},
      {"Windows line ends and trailing blanks",
       "-----BEGIN X----- \r\naGVsbG8=\r\n-----END X-----\t\r\n", "hello"},
      {"no newline at the very end", "-----BEGIN X-----\naGVsbG8=\n-----END X-----", "hello"},
      {"empty block", "-----BEGIN X-----\n-----END X-----\n", ""},
      {"no pad", block("X", "YWJj"), "abc"},
      {"one pad", block("X", "YWI="), "ab"},
      {"two pads", block("X", "YQ=="), "a"},
      {"chain: the first block", block("A", kHello) + block("B", "YWJj"), "hello"},
      // Damaged blocks are passed over.
      {"label of the end differs", block("A", "YWJj", "B") + block("C", kHello), "hello"},
      {"no end line", "-----BEGIN A-----\nYWJj\n" + block("C", kHello), "hello"},
      {"truncated block swallows the next opening line",
       "-----BEGIN A-----\nYWJj\n" + block("A", kHello), "hello"},
      {"not Base64", block("A", "!!!!") + block("B", kHello), "hello"},
      {"a dash inside the data", block("A", "YW-j") + block("B", kHello), "hello"},
      {"length not a multiple of four", block("A", "YWJjZ") + block("B", kHello), "hello"},
      {"data after a pad", block("A", "YQ==YWJj") + block("B", kHello), "hello"},
      {"pad inside the last quantum", block("A", "Y=Jj") + block("B", kHello), "hello"},
      {"text after the end line",
       "-----BEGIN A-----\nYWJj\n-----END A----- x\n" + block("B", kHello), "hello"},
      // No block at all.
      {"nothing", "", std::nullopt},
      {"plain text", "hello, this is not PEM\n", std::nullopt},
      {"opening line not at a line start", "  " + block("A", kHello), std::nullopt},
      {"opening line without its dashes", "-----BEGIN A\naGVsbG8=\n-----END A\n", std::nullopt},
      {"only damaged blocks", block("A", "!!!!") + "-----BEGIN B-----\n", std::nullopt},
  };
  // The case name goes into each failure message so the failing row can be told apart.
  for (const auto& c : cases) EXPECT_EQ(firstPEMBlock(c.text), c.want) << c.what;
}

}  // namespace
}  // namespace varno::status
