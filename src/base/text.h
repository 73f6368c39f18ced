// Small text helpers on UTF-8 strings.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace varno::base {

// True for every Unicode white-space code point (ASCII blanks, U+0085, U+00A0, U+1680,
// U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000).
bool isUnicodeSpace(char32_t c);

// Removes Unicode white space at both ends of UTF-8 text; invalid bytes are kept.
std::string trim(std::string_view s);

// A double-quoted, escaped literal of `s` (the "%q" form of error and title texts).
std::string quoteLiteral(std::string_view s);

// One single-quoted shell word: every ' becomes '\''.
std::string shq(std::string_view s);

// Splits at every occurrence of `sep` (no trimming, empty pieces kept).
std::vector<std::string> split(std::string_view s, char sep);

// Decodes one UTF-8 sequence at s[i]; returns the code point and sets `len` to the bytes used,
// or returns U+FFFD with len 1 for an invalid byte (and sets `valid` false when given).
char32_t decodeUtf8(std::string_view s, size_t i, size_t& len, bool* valid = nullptr);

void appendUtf8(std::string& out, char32_t c);

// `s` with every byte that is not part of valid UTF-8 replaced by U+FFFD, one for each byte.
std::string validUtf8(std::string_view s);

}  // namespace varno::base
