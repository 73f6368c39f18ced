/*
 * Table tests for parseDuration that check valid texts against their exact nanoseconds and invalid
 * texts against their exact error messages. The valid cases reach both ends of int64, use
 * fractions of any length that are cut only at the end, and include both micro signs. The invalid
 * cases take in missing and unknown units, lone signs and dots, and sums that leave the range,
 * including sums that would wrap round to a small value. Each case runs on its own, so a failure
 * names its input.
 */
#include "base/duration.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace varno::base {
namespace {

// Nanoseconds per unit, so that each expectation reads as arithmetic in the unit of its input.
constexpr int64_t kNs = 1;
constexpr int64_t kUs = 1'000;
constexpr int64_t kMs = 1'000'000;
constexpr int64_t kS = kNanosPerSecond;
constexpr int64_t kM = 60 * kS;
constexpr int64_t kH = kNanosPerHour;
// The range ends: 2562047h (9,223,369,200,000,000,000 ns) is the largest whole number of hours
// below kMax, and 2562048h already passes it.
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

// 720h appears twice, once in hours and once as 720 × 3600 = 2,592,000 seconds.
// 0.88888888888888888889h gives 3,200,000,000,000 because the fraction times 3.6e12 ns is
// 3,200,000,000,000.000000004, which is cut to the whole nanosecond.
TEST(ParseDuration, Valid) {
  struct Case {
    const char* in;
    int64_t want;
  } cases[] = {
      {"0", 0},
      {"+0", 0},
      {"-0", 0},
      {"0s", 0},
      {"-0s", 0},
      {"5s", 5 * kS},
      {"+5s", 5 * kS},
      {"-5s", -5 * kS},
      {"720h", 720 * kH},
      {"720h", 2'592'000 * kS},
      {"1h30m", 5400 * kS},
      {"1.5h", 5400 * kS},
      {"-1.5s", -1500 * kMs},
      {".5s", 500 * kMs},
      {"1.s", kS},
      {"5.6s", 5600 * kMs},
      {"1.004s", 1004 * kMs},
      {"100.00100s", 100 * kS + kMs},
      {"10ns", 10 * kNs},
      {"11us", 11 * kUs},
      {"12\u00b5s", 12 * kUs},
      {"12\u03bcs", 12 * kUs},
      {"13ms", 13 * kMs},
      {"15m", 15 * kM},
      {"3h30m", 3 * kH + 30 * kM},
      {"10.5s4m", 4 * kM + 10500 * kMs},
      {"-2m3.4s", -(2 * kM + 3400 * kMs)},
      {"1h2m3s4ms5us6ns", kH + 2 * kM + 3 * kS + 4 * kMs + 5 * kUs + 6},
      {"39h9m14.425s", 39 * kH + 9 * kM + 14425 * kMs},
      {"0.000000001s", 1},
      {"0.0000000019s", 1},  // below a nanosecond is cut off
      {"0.1h", 360 * kS},
      {"0.000001h", 3600 * kUs},
      {"9007199254740993ns", 9007199254740993},  // beyond a double's exact integers
      {"9223372036854775807ns", kMax},
      {"9223372036854775.807us", kMax},
      {"9223372036.854775807s", kMax},
      {"2562047h", 2562047 * kH},
      {"-9223372036854775808ns", kMin},
      {"-9223372036.854775808s", kMin},
      {"0000000000000000000000000000001s", kS},
      // The fraction counts in full, however many digits it has, and is cut only at the end.
      {"0.88888888888888888889h", 3'200'000'000'000},
      {"0.999999999999999999999999999999s", 999'999'999},
      {"1.99999999999999999999999999999ns", 1},
      {"0.0000000000000000000000000000000000000001h", 0},
      {"2562047.78801521550222222222222222222222h", kMax},
      {"-2562047.788015215502222222222222222222223h", kMin},
  };
  // ASSERT stops at the first text that fails to parse and prints its error, since the comparison
  // below would need a value.
  for (const auto& c : cases) {
    auto got = parseDuration(c.in);
    ASSERT_TRUE(got.has_value()) << c.in << ": " << got.error().message;
    EXPECT_EQ(*got, c.want) << c.in;
  }
}

// Messages are compared in full, quoting included. A byte such as 0xff comes back as \xff. The
// unit named is the text up to the next digit or dot, so "1h 30m" names "h " as its unit.
TEST(ParseDuration, Invalid) {
  struct Case {
    std::string in, message;
  } cases[] = {
      {"", "time: invalid duration \"\""},
      {"5", "time: missing unit in duration \"5\""},
      {"00", "time: missing unit in duration \"00\""},
      {"1h5", "time: missing unit in duration \"1h5\""},
      {"30d", "time: unknown unit \"d\" in duration \"30d\""},
      {"1h 30m", "time: unknown unit \"h \" in duration \"1h 30m\""},
      {"5S", "time: unknown unit \"S\" in duration \"5S\""},
      {"1\xffs", "time: unknown unit \"\\xffs\" in duration \"1\\xffs\""},
      {".", "time: invalid duration \".\""},
      {"-", "time: invalid duration \"-\""},
      {"-.", "time: invalid duration \"-.\""},
      {".s", "time: invalid duration \".s\""},
      {"+.s", "time: invalid duration \"+.s\""},
      {"s", "time: invalid duration \"s\""},
      {" 5s", "time: invalid duration \" 5s\""},
      {"--5s", "time: invalid duration \"--5s\""},
      {"9223372036854775808ns", "time: invalid duration \"9223372036854775808ns\""},
      {"-9223372036854775809ns", "time: invalid duration \"-9223372036854775809ns\""},
      {"9223372036854775.808us", "time: invalid duration \"9223372036854775.808us\""},
      {"2562048h", "time: invalid duration \"2562048h\""},
      {"99999999999999999999ns", "time: invalid duration \"99999999999999999999ns\""},
      {"2562047h48m", "time: invalid duration \"2562047h48m\""},
      // A sum that leaves the range, also one that would wrap around to a small value.
      {"9223372036854775807ns1ns", "time: invalid duration \"9223372036854775807ns1ns\""},
      {"9223372036854775808ns9223372036854775808ns",
       "time: invalid duration \"9223372036854775808ns9223372036854775808ns\""},
      {"-9223372036854775808ns9223372036854775808ns",
       "time: invalid duration \"-9223372036854775808ns9223372036854775808ns\""},
      {"2562047h2562047h2562047h2562047h2562047h2562047h2562047h2562047h",
       "time: invalid duration "
       "\"2562047h2562047h2562047h2562047h2562047h2562047h2562047h2562047h\""},
      {"2562047.788015215502222222222222222222223h",
       "time: invalid duration \"2562047.788015215502222222222222222222223h\""},
  };
  // 2562047h48m fails because only about 2,836 seconds are left above 2562047h. In
  // 9223372036854775808ns9223372036854775808ns the first term alone is accepted, but the second
  // finds no room left, where an unsigned sum would have wrapped to 0.
  for (const auto& c : cases) {
    auto got = parseDuration(c.in);
    // When a text is wrongly accepted, the stream prints the value it parsed to.
    ASSERT_FALSE(got.has_value()) << c.in << " gave " << *got;
    EXPECT_EQ(got.error().message, c.message);
  }
}

}  // namespace
}  // namespace varno::base
