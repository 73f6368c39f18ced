#include "base/duration.h"

#include <string>

#include "base/text.h"

namespace varno::base {

namespace {

constexpr uint64_t kLimit = uint64_t{1} << 63;  // magnitude of the most negative duration

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Nanoseconds per unit; 0 for an unknown unit.
uint64_t unitNanos(std::string_view u) {
  if (u == "ns") return 1;
  if (u == "us" || u == "\u00b5s" || u == "\u03bcs") return 1'000;
  if (u == "ms") return 1'000'000;
  if (u == "s") return 1'000'000'000;
  if (u == "m") return 60'000'000'000;
  if (u == "h") return 3'600'000'000'000;
  return 0;
}

}  // namespace

Result<int64_t> parseDuration(std::string_view orig) {
  const auto invalid = [&] { return fail("time: invalid duration " + quoteLiteral(orig)); };
  std::string_view s = orig;
  bool neg = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s == "0") return 0;
  if (s.empty()) return invalid();

  uint64_t total = 0;
  while (!s.empty()) {
    if (!(s[0] == '.' || isDigit(s[0]))) return invalid();

    uint64_t whole = 0;
    bool overflow = false;
    size_t i = 0;
    for (; i < s.size() && isDigit(s[i]); ++i) {
      if (overflow) continue;
      if (whole > kLimit / 10) {
        overflow = true;
        continue;
      }
      whole = whole * 10 + static_cast<uint64_t>(s[i] - '0');
      if (whole > kLimit) overflow = true;
    }
    if (overflow) return invalid();
    const bool pre = i > 0;
    s.remove_prefix(i);

    // The fraction is kept exactly as digits over a power of ten; digits beyond the 18th
    // cannot change a whole nanosecond of any unit up to an hour, so they are only consumed.
    uint64_t frac = 0;
    uint64_t scale = 1;
    bool post = false;
    if (!s.empty() && s[0] == '.') {
      s.remove_prefix(1);
      size_t j = 0;
      for (; j < s.size() && isDigit(s[j]); ++j) {
        if (scale < 1'000'000'000'000'000'000ULL) {
          frac = frac * 10 + static_cast<uint64_t>(s[j] - '0');
          scale *= 10;
        }
      }
      post = j > 0;
      s.remove_prefix(j);
    }
    if (!pre && !post) return invalid();

    size_t u = 0;
    while (u < s.size() && s[u] != '.' && !isDigit(s[u])) ++u;
    if (u == 0) return fail("time: missing unit in duration " + quoteLiteral(orig));
    const std::string_view unitText = s.substr(0, u);
    s.remove_prefix(u);
    const uint64_t unit = unitNanos(unitText);
    if (unit == 0)
      return fail("time: unknown unit " + quoteLiteral(unitText) + " in duration " +
                  quoteLiteral(orig));

    if (whole > kLimit / unit) return invalid();
    unsigned __int128 v = static_cast<unsigned __int128>(whole) * unit;
    v += static_cast<unsigned __int128>(frac) * unit / scale;
    if (v > kLimit) return invalid();
    total += static_cast<uint64_t>(v);
    if (total > kLimit) return invalid();
  }
  if (neg) return static_cast<int64_t>(0 - total);  // two's complement: 1<<63 gives the minimum
  if (total > kLimit - 1) return invalid();
  return static_cast<int64_t>(total);
}

}  // namespace varno::base
