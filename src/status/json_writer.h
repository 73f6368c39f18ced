// A small compact-JSON writer whose bytes are fixed exactly: no white space, members in the
// order they are written, and the string escapes the report's change detection relies on.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/time.h"

namespace varno::status {

// Appends `s` as one JSON string: " and \ escaped; \b \t \n \f \r; other controls below
// U+0020 as \u00xx (lower-case hex); < > & as \u003c \u003e \u0026; U+2028 and U+2029 as
// \u2028 and \u2029; every byte that is not part of valid UTF-8 as U+FFFD; the rest unchanged.
void appendJSONString(std::string& out, std::string_view s);

// Builds one JSON text token by token; commas go in by themselves. A time stamp that cannot
// be written is remembered as the first error and leaves the text unusable (see error()).
class JSONWriter {
 public:
  void beginObject();
  void endObject();
  void beginArray();
  void endArray();

  void key(std::string_view k);
  void string(std::string_view s);
  void boolean(bool b);
  void integer(int64_t n);
  void null();
  // RFC 3339 in the time stamp's own offset.
  void time(const base::Time& t);

  // A member that is always written: its key, then its value.
  void member(std::string_view k, std::string_view s) {
    key(k);
    string(s);
  }
  void member(std::string_view k, const char* s) { member(k, std::string_view(s)); }
  void member(std::string_view k, bool b) {
    key(k);
    boolean(b);
  }
  void member(std::string_view k, int64_t n) {
    key(k);
    integer(n);
  }

  // Members that vanish when their value is empty, false or zero.
  void stringOmitEmpty(std::string_view k, std::string_view s);
  void booleanOmitFalse(std::string_view k, bool b);
  void integerOmitZero(std::string_view k, int64_t n);

  const std::string& text() const { return out_; }
  const std::optional<base::Error>& error() const { return error_; }

 private:
  void beforeValue();

  std::string out_;
  // One entry per open object or array: whether it already holds a member or element.
  std::vector<bool> filled_;
  bool afterKey_ = false;
  std::optional<base::Error> error_;
};

}  // namespace varno::status
