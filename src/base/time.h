// Instants with nanoseconds and the zone offset they were read in.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"

namespace varno::base {

struct Time {
  // Seconds since 1970-01-01T00:00:00Z (UTC, independent of the offset).
  int64_t unixSeconds = kZeroUnixSeconds;
  int32_t nanos = 0;          // 0..999'999'999
  int32_t offsetSeconds = 0;  // zone offset east of UTC the instant was read in

  // 0001-01-01T00:00:00Z
  static constexpr int64_t kZeroUnixSeconds = -62135596800;

  bool isZero() const { return unixSeconds == kZeroUnixSeconds && nanos == 0; }
  friend bool operator==(const Time&, const Time&) = default;
};

// The zero time 0001-01-01T00:00:00Z.
inline Time zeroTime() { return Time{}; }

// Wall clock now, with the local zone's current offset.
Time nowLocal();

// The same instant with the machine's local zone offset at that instant.
Time toLocal(const Time& t);

// Nanoseconds from `b` to `a` (a - b), clamped to the int64 range.
int64_t diffNanos(const Time& a, const Time& b);

// True when `a` lies strictly before `b` (offsets ignored).
bool before(const Time& a, const Time& b);

// Civil date and time of `t` in its own offset.
struct Civil {
  int64_t year;
  int month, day, hour, minute, second;
};
Civil civil(const Time& t);

// Builds an instant from a civil date/time in the given offset.
Time fromCivil(int64_t year, int month, int day, int hour, int minute, int second, int32_t nanos,
               int32_t offsetSeconds);

// RFC 3339 with up to nine fraction digits (trailing zeros removed, none when zero) and
// "Z" for offset 0. Fails for years outside 0..9999 or an offset of 24 hours or more.
Result<std::string> formatRFC3339(const Time& t);

// Parses RFC 3339 ("2026-01-31T23:59:59.5+02:00", "...Z"); keeps the offset. Fraction digits
// beyond the ninth are dropped (truncated to whole nanoseconds).
Result<Time> parseRFC3339(std::string_view s);

}  // namespace varno::base
