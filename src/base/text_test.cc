/*
 * Tests the text helpers of base/text.h: trimming of white space, the space predicate, two quoting
 * forms, splitting, and UTF-8 decoding, encoding and repair. Failure messages pass inputs through
 * quoteLiteral so that control and invalid bytes print readably. The UTF-8 cases share one rule:
 * an invalid sequence is consumed one byte at a time.
 */
#include "base/text.h"

#include <gtest/gtest.h>

#include <string>

namespace varno::base {
namespace {

// Every white-space code point, as UTF-8.
const char* const kSpaces[] = {
    "\t",           "\n",           "\v",           "\f",           "\r",           " ",
    "\xc2\x85",     "\xc2\xa0",     "\xe1\x9a\x80", "\xe2\x80\x80", "\xe2\x80\x81", "\xe2\x80\x82",
    "\xe2\x80\x83", "\xe2\x80\x84", "\xe2\x80\x85", "\xe2\x80\x86", "\xe2\x80\x87", "\xe2\x80\x88",
    "\xe2\x80\x89", "\xe2\x80\x8a", "\xe2\x80\xa8", "\xe2\x80\xa9", "\xe2\x80\xaf", "\xe2\x81\x9f",
    "\xe3\x80\x80",
};

// Each space appears twice in front, once between the letters and once at the end. Only the inner
// one must survive, so trim stops at the first non-space from each side and never looks inside.
TEST(Trim, RemovesEveryUnicodeSpaceAtBothEnds) {
  for (const char* sp : kSpaces) {
    const std::string s = std::string(sp) + sp + "a" + sp + "b" + sp;
    EXPECT_EQ(trim(s), std::string("a") + sp + "b") << "space " << quoteLiteral(sp);
  }
}

// Cases where trim must stop: non-space code points, undecodable bytes, and truncated or lone
// pieces of a space's byte sequence.
TEST(Trim, KeepsNonSpacesAndInvalidBytes) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"", ""},
      {" \t\n ", ""},
      {"x", "x"},
      // Zero-width space and BOM are not white space.
      {"\xe2\x80\x8bx\xe2\x80\x8b", "\xe2\x80\x8bx\xe2\x80\x8b"},
      {"\xef\xbb\xbfx", "\xef\xbb\xbfx"},
      // Invalid bytes stay, also when next to spaces.
      {" \xff ", "\xff"},
      {"\xc2 x", "\xc2 x"},
      // A lone continuation byte of a space sequence is not a space.
      {"x\xa0", "x\xa0"},
      // Truncated U+3000 at the end.
      {"x\xe3\x80", "x\xe3\x80"},
      {"  active\n", "active"},
  };
  for (const auto& c : cases) EXPECT_EQ(trim(c.in), c.want) << quoteLiteral(c.in);
}

// Each false value lies just outside a run of space code points, so an off-by-one bound shows up
// here; the true values pin the ends of a run.
TEST(IsUnicodeSpace, NeighboursOfTheRangesAreNotSpaces) {
  for (char32_t c : {0x08, 0x0E, 0x1F, 0x21, 0x84, 0x86, 0x9F, 0xA1, 0x1FFF, 0x200B, 0x2027, 0x202A,
                     0x202E, 0x2030, 0x205E, 0x2060, 0x2FFF, 0x3001, 0xFEFF})
    EXPECT_FALSE(isUnicodeSpace(c)) << std::hex << static_cast<uint32_t>(c);
  for (char32_t c : {0x2000, 0x200A, 0x0B})
    EXPECT_TRUE(isUnicodeSpace(c)) << std::hex << static_cast<uint32_t>(c);
}

TEST(QuoteLiteral, Table) {
  // Cases built with an explicit length keep embedded NUL bytes that a plain char pointer would
  // end at.
  struct Case {
    std::string in, want;
  } cases[] = {
      {"", "\"\""},
      {"Server", "\"Server\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"\a\b\f\n\r\t\v", "\"\\a\\b\\f\\n\\r\\t\\v\""},
      {std::string("\x00\x01\x1f", 3), "\"\\x00\\x01\\x1f\""},
      {"\x7f", "\"\\x7f\""},
      {"'$`", "\"'$`\""},
      // Invalid UTF-8: each byte on its own.
      {"\xff", "\"\\xff\""},
      {"a\xc3(", "\"a\\xc3(\""},
      {"\xe2\x82", "\"\\xe2\\x82\""},
      {"\xc0\xaf", "\"\\xc0\\xaf\""},                    // overlong '/'
      {"\xed\xa0\x80", "\"\\xed\\xa0\\x80\""},           // surrogate U+D800
      {"\xf4\x90\x80\x80", "\"\\xf4\\x90\\x80\\x80\""},  // beyond U+10FFFF
      // Non-printable code points.
      {"\xc2\x85", "\"\\u0085\""},
      {"\xc2\x80\xc2\x9f", "\"\\u0080\\u009f\""},
      {"\xc2\xad", "\"\\u00ad\""},
      {"\xe2\x80\xa8\xe2\x80\xa9", "\"\\u2028\\u2029\""},
      {"\xe2\x80\x8b\xe2\x80\x8f", "\"\\u200b\\u200f\""},
      {"\xe2\x80\xaa\xe2\x80\xae", "\"\\u202a\\u202e\""},
      {"\xe2\x81\xa0\xe2\x81\xa4", "\"\\u2060\\u2064\""},
      {"\xef\xbb\xbf", "\"\\ufeff\""},
      // Printable non-ASCII is kept as it is.
      {"\xc3\xa9t\xc3\xa9", "\"\xc3\xa9t\xc3\xa9\""},
      {"\xf0\x9f\x98\x80", "\"\xf0\x9f\x98\x80\""},
      {"\xe6\x97\xa5\xe6\x9c\xac", "\"\xe6\x97\xa5\xe6\x9c\xac\""},
  };
  for (const auto& c : cases) EXPECT_EQ(quoteLiteral(c.in), c.want);
}

TEST(QuoteLiteral, MessageOfAnInvalidRole) {
  EXPECT_EQ("config: invalid role " + quoteLiteral("Server") +
                ", must be one of [server cabinet laptop dev]",
            "config: invalid role \"Server\", must be one of [server cabinet laptop dev]");
}

// Inside single quotes only the quote itself needs work: each one becomes close-quote, backslash,
// quote, reopen, so it's turns into 'it'\''s'. Everything else, newlines included, stays literal.
TEST(Shq, Table) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"", "''"},
      {"abc", "'abc'"},
      {"it's", "'it'\\''s'"},
      {"''", "''\\'''\\'''"},
      {"$(rm -rf /); `x` \"y\" \\n", "'$(rm -rf /); `x` \"y\" \\n'"},
      {"a\nb", "'a\nb'"},
  };
  for (const auto& c : cases) EXPECT_EQ(shq(c.in), c.want) << c.in;
}

// n separators always give n+1 pieces, untrimmed, so even an empty input yields one empty piece.
TEST(Split, KeepsEmptyPieces) {
  using V = std::vector<std::string>;
  EXPECT_EQ(split("a:b:c", ':'), (V{"a", "b", "c"}));
  EXPECT_EQ(split(":a::", ':'), (V{"", "a", "", ""}));
  EXPECT_EQ(split("", ':'), (V{""}));
  EXPECT_EQ(split("abc", ':'), (V{"abc"}));
  EXPECT_EQ(split(" a , b ", ','), (V{" a ", " b "}));
}

// A z is appended so that the reported length proves decoding stopped at the end of the sequence,
// not at the end of the string. valid starts false so that the call must set it.
TEST(DecodeUtf8, ValidSequences) {
  struct Case {
    std::string in;
    char32_t cp;
    size_t len;
  } cases[] = {
      {"A", U'A', 1},
      {std::string("\0", 1), 0, 1},
      {"\x7f", 0x7F, 1},
      {"\xc2\x80", 0x80, 2},
      {"\xdf\xbf", 0x7FF, 2},
      {"\xe0\xa0\x80", 0x800, 3},
      {"\xed\x9f\xbf", 0xD7FF, 3},
      {"\xee\x80\x80", 0xE000, 3},
      {"\xef\xbf\xbf", 0xFFFF, 3},
      {"\xf0\x90\x80\x80", 0x10000, 4},
      {"\xf4\x8f\xbf\xbf", 0x10FFFF, 4},
  };
  for (const auto& c : cases) {
    size_t len = 0;
    bool valid = false;
    EXPECT_EQ(decodeUtf8(c.in + "z", 0, len, &valid), c.cp) << quoteLiteral(c.in);
    EXPECT_EQ(len, c.len) << quoteLiteral(c.in);
    EXPECT_TRUE(valid) << quoteLiteral(c.in);
  }
}

// valid starts true so that the call must clear it. Every rejected input reports length 1, so a
// caller advancing by len resumes at the very next byte.
TEST(DecodeUtf8, RejectsOverlongsSurrogatesAndOutOfRange) {
  const std::string cases[] = {
      "\x80",              // lone continuation
      "\xc0\x80",          // overlong NUL
      "\xc1\xbf",          // overlong
      "\xe0\x9f\xbf",      // overlong 3-byte
      "\xf0\x8f\xbf\xbf",  // overlong 4-byte
      "\xed\xa0\x80",      // U+D800
      "\xed\xbf\xbf",      // U+DFFF
      "\xf4\x90\x80\x80",  // U+110000
      "\xf5\x80\x80\x80",  // lead byte beyond range
      "\xff",
      "\xc3",      // truncated
      "\xe2\x82",  // truncated
      "\xc3\x28",  // bad continuation
      "\xe2\x28\xa1",
  };
  for (const auto& s : cases) {
    size_t len = 0;
    bool valid = true;
    EXPECT_EQ(decodeUtf8(s, 0, len, &valid), U'\uFFFD') << quoteLiteral(s);
    EXPECT_EQ(len, 1u) << quoteLiteral(s);
    EXPECT_FALSE(valid) << quoteLiteral(s);
  }
  size_t len = 0;
  // Reading past the end acts like a bad byte; this call also shows the validity pointer may be
  // omitted.
  EXPECT_EQ(decodeUtf8("", 0, len), U'\uFFFD');  // past the end
  EXPECT_EQ(len, 1u);
}

TEST(DecodeUtf8, StartsAtTheGivenIndex) {
  size_t len = 0;
  EXPECT_EQ(decodeUtf8("ab\xe2\x82\xac", 2, len), U'\u20AC');
  EXPECT_EQ(len, 3u);
}

// Values at each boundary between encoding lengths and around the surrogate gap must decode back
// whole and valid.
TEST(AppendUtf8, EncodesAndRoundTrips) {
  for (char32_t c : {0x0, 0x41, 0x7F, 0x80, 0x7FF, 0x800, 0xD7FF, 0xE000, 0xFFFD, 0xFFFF, 0x10000,
                     0x1F600, 0x10FFFF}) {
    std::string s;
    appendUtf8(s, c);
    size_t len = 0;
    bool valid = false;
    EXPECT_EQ(decodeUtf8(s, 0, len, &valid), c) << std::hex << static_cast<uint32_t>(c);
    EXPECT_TRUE(valid);
    EXPECT_EQ(len, s.size());
  }
  std::string s;
  appendUtf8(s, 0x20AC);
  EXPECT_EQ(s, "\xe2\x82\xac");
  // What cannot be encoded becomes the replacement character.
  s.clear();
  appendUtf8(s, 0xD800);
  appendUtf8(s, 0x110000);
  EXPECT_EQ(s, "\xef\xbf\xbd\xef\xbf\xbd");
}

// Each byte of a bad sequence yields one replacement, so a four-byte pattern gives four. The a,
// \xff, b input is split into two literals because a hex escape would otherwise take the b as
// another hex digit.
TEST(ValidUtf8, ReplacesEachBadByteAndKeepsTheRest) {
  const std::string r = "\xef\xbf\xbd";
  struct Case {
    std::string in, want;
  } cases[] = {
      {"", ""},
      {"Dana Kova\xc4\x8d \xe2\x82\xac \xf0\x9f\x98\x80",
       "Dana Kova\xc4\x8d \xe2\x82\xac \xf0\x9f\x98\x80"},
      {std::string("a\0b", 3), std::string("a\0b", 3)},
      {"a\xff"
       "b",
       "a" + r + "b"},
      {"cut \xe2\x82", "cut " + r + r},     // a sequence cut short
      {"\xc0\xaf", r + r},                  // overlong
      {"\xed\xa0\x80", r + r + r},          // surrogate
      {"\xf4\x90\x80\x80", r + r + r + r},  // beyond U+10FFFF
      {"\x80\x80x", r + r + "x"},           // stray continuation bytes
  };
  for (const auto& c : cases) EXPECT_EQ(validUtf8(c.in), c.want) << quoteLiteral(c.in);
}

}  // namespace
}  // namespace varno::base
