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

// Whole nanoseconds of the fraction 0.<digits> of `unit`, cut below the nanosecond: long
// multiplication from the last digit up, where each step's carry is exactly the floor of the
// digits after it times the unit, so no digit is lost however many there are.
uint64_t fractionNanos(std::string_view digits, uint64_t unit) {
  uint64_t carry = 0;  // stays below `unit`
  for (size_t k = digits.size(); k-- > 0;)
    carry = (static_cast<uint64_t>(digits[k] - '0') * unit + carry) / 10;
  return carry;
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

    // The fraction's digits stay as text: its share of the unit is worked out exactly below,
    // however many digits there are.
    std::string_view fracDigits;
    if (!s.empty() && s[0] == '.') {
      s.remove_prefix(1);
      size_t j = 0;
      while (j < s.size() && isDigit(s[j])) ++j;
      fracDigits = s.substr(0, j);
      s.remove_prefix(j);
    }
    const bool post = !fracDigits.empty();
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
    const uint64_t v = whole * unit + fractionNanos(fracDigits, unit);
    if (v > kLimit - total) return invalid();
    total += v;
  }
  if (neg) return static_cast<int64_t>(0 - total);  // two's complement: 1<<63 gives the minimum
  if (total > kLimit - 1) return invalid();
  return static_cast<int64_t>(total);
}

}  // namespace varno::base
