/*
 * Provides UTF-8 helpers built around one decoder. validUtf8, trim and quoteLiteral each walk a
 * string by calling decodeUtf8 at the current offset and advancing by the length it reports. An
 * invalid byte always reports length 1, so every walk makes progress and resumes at the next byte.
 * appendUtf8 is the encoder, and shq and split work on raw bytes without decoding.
 */
#include "base/text.h"

namespace varno::base {

bool isUnicodeSpace(char32_t c) {
  switch (c) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

char32_t decodeUtf8(std::string_view s, size_t i, size_t& len, bool* valid) {
  // Shared failure path: consuming only one byte lets callers resynchronise at the very next byte.
  auto bad = [&]() -> char32_t {
    len = 1;
    if (valid) *valid = false;
    return 0xFFFD;
  };
  // An offset at or past the end counts as invalid instead of reading out of range.
  if (i >= s.size()) return bad();
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    len = 1;
    if (valid) *valid = true;
    return b0;
  }
  size_t need;
  char32_t cp;
  char32_t min;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 2;
    cp = b0 & 0x1F;
    min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 3;
    cp = b0 & 0x0F;
    min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 4;
    cp = b0 & 0x07;
    min = 0x10000;
  } else {
    return bad();  // continuation byte, overlong lead (C0, C1) or beyond U+10FFFF (F5..FF)
  }
  // A sequence cut off by the end of the string fails; i < s.size() here, so the subtraction
  // cannot wrap.
  if (s.size() - i < need) return bad();
  for (size_t k = 1; k < need; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    // Each trailing byte must look like 10xxxxxx. On failure only the lead byte is consumed, so
    // the offending byte is decoded afresh on the next call.
    if ((b & 0xC0) != 0x80) return bad();
    cp = (cp << 6) | (b & 0x3F);
  }
  // Rejects overlong forms, surrogates and values past U+10FFFF. For example, E0 80 80 builds 0 <
  // 0x800, ED A0 80 builds 0xD800, and F4 90 80 80 builds 0x110000.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return bad();
  len = need;
  if (valid) *valid = true;
  return cp;
}

void appendUtf8(std::string& out, char32_t c) {
  // Values that cannot be encoded are written as U+FFFD instead.
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    // Example: U+00E9 gives 0xC0|3 = C3 and 0x80|0x29 = A9.
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::string validUtf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    size_t len;
    bool valid;
    const char32_t c = decodeUtf8(s, i, len, &valid);
    // Valid sequences keep their original bytes. Each invalid byte becomes the three bytes of
    // U+FFFD, so the output can outgrow the reserved size.
    if (valid) {
      out.append(s.substr(i, len));
    } else {
      appendUtf8(out, c);
    }
    i += len;
  }
  return out;
}

std::string trim(std::string_view s) {
  size_t begin = 0;
  while (begin < s.size()) {
    size_t len;
    bool valid;
    const char32_t c = decodeUtf8(s, begin, len, &valid);
    // An invalid byte ends the leading scan, so it and everything after it are kept.
    if (!valid || !isUnicodeSpace(c)) break;
    begin += len;
  }
  // Walking backwards over UTF-8 is fiddly; instead remember where the last non-space
  // sequence ended while walking forwards from the first kept byte.
  size_t end = begin;
  size_t i = begin;
  while (i < s.size()) {
    size_t len;
    bool valid;
    const char32_t c = decodeUtf8(s, i, len, &valid);
    i += len;
    // end only moves past non-space or invalid sequences. For "a  ", end stops at 1 and the result
    // is "a".
    if (!valid || !isUnicodeSpace(c)) end = i;
  }
  return std::string(s.substr(begin, end - begin));
}

namespace {

constexpr char kHex[] = "0123456789abcdef";

void appendHex(std::string& out, uint32_t v, int digits) {
  // Writes exactly `digits` nibbles, most significant first. For example, v=0x1B with digits 2
  // gives "1b".
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
    out.push_back(kHex[(v >> shift) & 0xF]);
}

// Without a Unicode database: the characters that must never appear raw in a message
// (controls, invisible format characters, line and paragraph separators).
bool isPrintable(char32_t c) {
  if (c < 0x20 || c == 0x7F) return false;
  if (c >= 0x80 && c <= 0x9F) return false;
  if (c == 0xAD || c == 0x2028 || c == 0x2029 || c == 0xFEFF) return false;
  if (c >= 0x200B && c <= 0x200F) return false;
  if (c >= 0x202A && c <= 0x202E) return false;
  if (c >= 0x2060 && c <= 0x2064) return false;
  return true;
}

}  // namespace

std::string quoteLiteral(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  out.push_back('"');
  size_t i = 0;
  while (i < s.size()) {
    size_t len;
    bool valid;
    const char32_t c = decodeUtf8(s, i, len, &valid);
    // Each invalid byte is shown as its raw value, so a lone 0xFF becomes \xff.
    if (!valid) {
      out += "\\x";
      appendHex(out, static_cast<unsigned char>(s[i]), 2);
      i += 1;
      continue;
    }
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\a':
        out += "\\a";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\v':
        out += "\\v";
        break;
      default:
        if (isPrintable(c)) {
          out.append(s.substr(i, len));
        } else if (c < 0x80) {
          out += "\\x";
          appendHex(out, c, 2);
        } else if (c <= 0xFFFF) {
          out += "\\u";
          appendHex(out, c, 4);
        } else {
          out += "\\U";
          appendHex(out, c, 8);
        }
    }
    i += len;
  }
  out.push_back('"');
  return out;
}

std::string shq(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  out.push_back('\'');
  // Each quote closes the word, adds an escaped quote and reopens, so it's becomes 'it'\''s'.
  for (char ch : s) {
    if (ch == '\'')
      out += "'\\''";
    else
      out.push_back(ch);
  }
  out.push_back('\'');
  return out;
}

std::vector<std::string> split(std::string_view s, char sep) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    // Every separator ends a piece, so "a,,b" gives "a", "", "b". Empty input gives one empty
    // string, and a trailing separator gives a trailing empty piece.
    const size_t pos = s.find(sep, start);
    if (pos == std::string_view::npos) {
      parts.emplace_back(s.substr(start));
      return parts;
    }
    parts.emplace_back(s.substr(start, pos - start));
    start = pos + 1;
  }
}

}  // namespace varno::base
