/*
 * Turns strings and tokens into compact JSON text. appendJSONString walks the input byte by byte,
 * so each call writes exactly one quoted string. ASCII bytes go through a switch of escapes, and
 * bytes from 0x80 up go to base::decodeUtf8. JSONWriter appends tokens to one buffer and keeps a
 * stack of flags, one per open object or array, which beforeValue reads to decide whether a comma
 * goes first. key sets afterKey_ so the value after it gets no comma, and callers must pair each
 * begin with its end.
 */
#include "status/json_writer.h"

#include <string>

#include "base/text.h"

namespace varno::status {

namespace {

constexpr char kHex[] = "0123456789abcdef";

void appendEscapedByte(std::string& out, unsigned char c) {
  out += "\\u00";
  out += kHex[c >> 4];
  out += kHex[c & 0xf];
}

}  // namespace

void appendJSONString(std::string& out, std::string_view s) {
  out += '"';
  size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      switch (c) {
        case '"':
          out += "\\\"";
          break;
        case '\\':
          out += "\\\\";
          break;
        case '\b':
          out += "\\b";
          break;
        case '\t':
          out += "\\t";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\f':
          out += "\\f";
          break;
        case '\r':
          out += "\\r";
          break;
        // Escaped so that the text stays inert when embedded in HTML or script.
        case '<':
        case '>':
        case '&':
          appendEscapedByte(out, c);
          break;
        default:
          if (c < 0x20) {
            appendEscapedByte(out, c);
          } else {
            out += static_cast<char>(c);
          }
      }
      ++i;
      continue;
    }
    // decodeUtf8 reports the sequence's length in len. A valid sequence is therefore copied as its
    // own bytes and is not re-encoded.
    size_t len = 1;
    bool valid = true;
    const char32_t r = base::decodeUtf8(s, i, len, &valid);
    if (!valid) {
      // One replacement per offending byte, so that the output does not depend on how far a
      // broken sequence happens to reach.
      base::appendUtf8(out, U'\uFFFD');
      i += 1;
      continue;
    }
    // These two are valid inside JSON strings but end lines in older JavaScript, so they are
    // escaped like < > &.
    if (r == U'\u2028') {
      out += "\\u2028";
    } else if (r == U'\u2029') {
      out += "\\u2029";
    } else {
      out.append(s.substr(i, len));
    }
    i += len;
  }
  out += '"';
}

// Runs before every key and value. Right after a key it only clears afterKey_, because the key
// already placed any comma. Inside a container it adds a comma unless this is the first entry,
// then marks the container filled. At the top level the stack is empty and nothing is added.
void JSONWriter::beforeValue() {
  if (afterKey_) {
    afterKey_ = false;
    return;
  }
  if (!filled_.empty()) {
    if (filled_.back()) out_ += ',';
    filled_.back() = true;
  }
}

void JSONWriter::beginObject() {
  beforeValue();
  out_ += '{';
  filled_.push_back(false);
}

void JSONWriter::endObject() {
  out_ += '}';
  filled_.pop_back();
}

void JSONWriter::beginArray() {
  beforeValue();
  out_ += '[';
  filled_.push_back(false);
}

void JSONWriter::endArray() {
  out_ += ']';
  filled_.pop_back();
}

void JSONWriter::key(std::string_view k) {
  beforeValue();
  appendJSONString(out_, k);
  out_ += ':';
  afterKey_ = true;
}

void JSONWriter::string(std::string_view s) {
  beforeValue();
  appendJSONString(out_, s);
}

void JSONWriter::boolean(bool b) {
  beforeValue();
  out_ += b ? "true" : "false";
}

void JSONWriter::integer(int64_t n) {
  beforeValue();
  out_ += std::to_string(n);
}

void JSONWriter::null() {
  beforeValue();
  out_ += "null";
}

// Only the first formatting error is kept. An empty string still fills the slot so the text stays
// well formed, which means callers must check error() before they use text().
void JSONWriter::time(const base::Time& t) {
  auto text = base::formatRFC3339(t);
  if (!text) {
    if (!error_) error_ = text.error();
    string("");
    return;
  }
  string(*text);
}

// An empty value writes neither the key nor the value, so no comma is used either.
void JSONWriter::stringOmitEmpty(std::string_view k, std::string_view s) {
  if (s.empty()) return;
  key(k);
  string(s);
}

void JSONWriter::booleanOmitFalse(std::string_view k, bool b) {
  if (!b) return;
  key(k);
  boolean(b);
}

void JSONWriter::integerOmitZero(std::string_view k, int64_t n) {
  if (n == 0) return;
  key(k);
  integer(n);
}

}  // namespace varno::status
