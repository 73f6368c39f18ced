/*
 * Tests the instant and calendar functions of base/time.h against fixed Unix seconds and RFC 3339
 * strings. Times are built raw with at(), so expectations compare exact fields, while fromCivil,
 * civil, the formatter and the parser are checked against each other in round trips. The last
 * tests set TZ through a fixture so that toLocal and nowLocal meet a known zone.
 */
#include "base/time.h"

#include <gtest/gtest.h>

#include <ctime>
#include <limits>
#include <optional>
#include <string>

namespace varno::base {
namespace {

// Sets the three fields directly, skipping fromCivil, so each case pins the stored representation
// rather than the result of a conversion.
Time at(int64_t unixSeconds, int32_t nanos = 0, int32_t offset = 0) {
  Time t;
  t.unixSeconds = unixSeconds;
  t.nanos = nanos;
  t.offsetSeconds = offset;
  return t;
}

// Each expected civil value is also fed back to fromCivil with the same offset, which must rebuild
// exactly the instant and the offset it came from.
TEST(Civil, KnownInstants) {
  struct Case {
    int64_t unix;
    int32_t offset;
    Civil want;
  } cases[] = {
      {0, 0, {1970, 1, 1, 0, 0, 0}},
      {-1, 0, {1969, 12, 31, 23, 59, 59}},
      {Time::kZeroUnixSeconds, 0, {1, 1, 1, 0, 0, 0}},
      {951825600, 0, {2000, 2, 29, 12, 0, 0}},
      {1769903999, 0, {2026, 1, 31, 23, 59, 59}},
      // The same instant read two hours east is already the next day.
      {1769903999, 7200, {2026, 2, 1, 1, 59, 59}},
      {1769896799, -19800, {2026, 1, 31, 16, 29, 59}},
      {253402300799, 0, {9999, 12, 31, 23, 59, 59}},
      {253402300800, 0, {10000, 1, 1, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    const Civil got = civil(at(c.unix, 0, c.offset));
    EXPECT_EQ(got.year, c.want.year) << c.unix;
    EXPECT_EQ(got.month, c.want.month) << c.unix;
    EXPECT_EQ(got.day, c.want.day) << c.unix;
    EXPECT_EQ(got.hour, c.want.hour) << c.unix;
    EXPECT_EQ(got.minute, c.want.minute) << c.unix;
    EXPECT_EQ(got.second, c.want.second) << c.unix;
    EXPECT_EQ(
        fromCivil(got.year, got.month, got.day, got.hour, got.minute, got.second, 0, c.offset),
        at(c.unix, 0, c.offset))
        << c.unix;
  }
}

// Day 28 exists in every month, so every month of every listed year is reached. The one-hour
// offset and the 16 nanoseconds must pass through both conversions untouched.
TEST(Civil, RoundTripsFarFromTheEpoch) {
  // Every day boundary across leap rules (1900 no leap, 2000 leap) and negative years.
  for (int64_t year :
       {-1000001, -401, -1, 0, 1, 1600, 1900, 2000, 2100, 2400, 9999, 10000, 292277026}) {
    for (int month = 1; month <= 12; ++month) {
      const Time t = fromCivil(year, month, 28, 13, 14, 15, 16, 3600);
      const Civil c = civil(t);
      EXPECT_EQ(c.year, year);
      EXPECT_EQ(c.month, month);
      EXPECT_EQ(c.day, 28);
      EXPECT_EQ(c.hour, 13);
      EXPECT_EQ(c.minute, 14);
      EXPECT_EQ(c.second, 15);
      EXPECT_EQ(t.nanos, 16);
    }
  }
  EXPECT_EQ(fromCivil(1, 1, 1, 0, 0, 0, 0, 0), zeroTime());
  EXPECT_TRUE(fromCivil(1, 1, 1, 0, 0, 0, 0, 0).isZero());
}

// Each pair differs only in how the carry is written: months 13 and 0 move the year, day 30 of a
// leap February is the next month's first day, second 60 rolls over midnight, and nanos -1 borrows
// a second.
TEST(FromCivil, CarriesOutOfRangeFields) {
  EXPECT_EQ(fromCivil(2025, 13, 1, 0, 0, 0, 0, 0), fromCivil(2026, 1, 1, 0, 0, 0, 0, 0));
  EXPECT_EQ(fromCivil(2026, 0, 1, 0, 0, 0, 0, 0), fromCivil(2025, 12, 1, 0, 0, 0, 0, 0));
  EXPECT_EQ(fromCivil(2024, 2, 30, 0, 0, 0, 0, 0), fromCivil(2024, 3, 1, 0, 0, 0, 0, 0));
  EXPECT_EQ(fromCivil(2026, 1, 31, 23, 59, 60, 0, 0), fromCivil(2026, 2, 1, 0, 0, 0, 0, 0));
  EXPECT_EQ(fromCivil(2026, 1, 1, 0, 0, 0, -1, 0),
            fromCivil(2025, 12, 31, 23, 59, 59, 999'999'999, 0));
}

// The same instant 1769896799 is written in several offsets, and the fractions show trailing-zero
// removal: 100 ns needs seven digits, 120000000 only two. Offsets of plus and minus 86340 seconds
// are the largest the formatter accepts.
TEST(FormatRFC3339, Table) {
  struct Case {
    Time t;
    const char* want;
  } cases[] = {
      {at(1769903999), "2026-01-31T23:59:59Z"},
      {at(1769896799, 500'000'000, 7200), "2026-01-31T23:59:59.5+02:00"},
      {at(1769896799, 123'456'789, 0), "2026-01-31T21:59:59.123456789Z"},
      {at(1769896799, 1, 0), "2026-01-31T21:59:59.000000001Z"},
      {at(1769896799, 100, 0), "2026-01-31T21:59:59.0000001Z"},
      {at(1769896799, 120'000'000, 0), "2026-01-31T21:59:59.12Z"},
      {at(1769896799, 0, -19800), "2026-01-31T16:29:59-05:30"},
      {at(1769896799, 0, 86340), "2026-02-01T21:58:59+23:59"},
      {at(1769896799, 0, -86340), "2026-01-30T22:00:59-23:59"},
      {zeroTime(), "0001-01-01T00:00:00Z"},
      {at(253402300799, 999'999'999), "9999-12-31T23:59:59.999999999Z"},
      {fromCivil(0, 1, 1, 0, 0, 0, 0, 0), "0000-01-01T00:00:00Z"},
      // The year is that of the time's own offset.
      {at(253402300799, 0, -3600), "9999-12-31T22:59:59-01:00"},
  };
  for (const auto& c : cases) {
    auto got = formatRFC3339(c.t);
    ASSERT_TRUE(got.has_value()) << c.want << ": " << got.error().message;
    EXPECT_EQ(*got, c.want);
  }
}

// Both ends of the year range and the offset bound are probed; each failure message must carry the
// time: prefix.
TEST(FormatRFC3339, FailsOutsideTheWritableRange) {
  const Time cases[] = {
      at(253402300800),           // 10000-01-01T00:00:00Z
      at(253402300799, 0, 3600),  // 9999-12-31T23:59:59Z is the year 10000 one hour east
      fromCivil(-1, 12, 31, 23, 59, 59, 0, 0),  // year -1
      at(0, 0, 86400),                          // offset of 24 hours
      at(0, 0, -86400),
      at(0, 0, 100000),
  };
  for (const auto& t : cases) {
    auto got = formatRFC3339(t);
    ASSERT_FALSE(got.has_value()) << *got;
    EXPECT_TRUE(got.error().message.starts_with("time: ")) << got.error().message;
  }
}

// Only strings already in the formatter's form round-trip byte for byte: upper-case T and Z, no
// trailing fraction zeros, and offsets in whole minutes.
TEST(ParseRFC3339, RoundTrips) {
  const char* cases[] = {
      "2026-01-31T23:59:59Z",
      "2026-01-31T23:59:59.5+02:00",
      "2026-01-31T23:59:59.123456789-05:30",
      "0001-01-01T00:00:00Z",
      "0000-01-01T00:00:00Z",
      "9999-12-31T23:59:59.999999999Z",
      "2024-02-29T12:00:00+23:59",
      "1969-12-31T23:59:59.000000001-23:59",
  };
  for (const char* s : cases) {
    auto t = parseRFC3339(s);
    ASSERT_TRUE(t.has_value()) << s << ": " << t.error().message;
    auto back = formatRFC3339(*t);
    ASSERT_TRUE(back.has_value()) << s;
    EXPECT_EQ(*back, s);
  }
}

// Lower-case t and z, and the trailing zero in .50, parse to the same instant as the +02:00 form.
// A diffNanos of 0 shows that only the offset differs.
TEST(ParseRFC3339, KeepsTheOffsetAndTheInstant) {
  auto t = parseRFC3339("2026-01-31T23:59:59.5+02:00");
  ASSERT_TRUE(t.has_value());
  EXPECT_EQ(*t, at(1769896799, 500'000'000, 7200));

  auto lower = parseRFC3339("2026-01-31t21:59:59.50z");
  ASSERT_TRUE(lower.has_value());
  EXPECT_EQ(*lower, at(1769896799, 500'000'000, 0));
  EXPECT_EQ(diffNanos(*t, *lower), 0);
  EXPECT_EQ(*formatRFC3339(*lower), "2026-01-31T21:59:59.5Z");

  // More digits than nanoseconds hold are valid RFC 3339; the rest is cut off, not rounded.
  for (const char* fine : {"2026-01-31T23:59:59.1234567899+02:00",
                           "2026-01-31T23:59:59.123456789000000000000+02:00"}) {
    // Both inputs truncate to the same nine digits; the tenth digit 9 is not rounded up.
    auto many = parseRFC3339(fine);
    ASSERT_TRUE(many.has_value()) << fine;
    EXPECT_EQ(*many, at(1769896799, 123'456'789, 7200)) << fine;
  }

  auto west = parseRFC3339("2026-01-31T16:29:59-05:30");
  ASSERT_TRUE(west.has_value());
  EXPECT_EQ(*west, at(1769896799, 0, -19800));
}

// Covers form errors (missing zone, wrong separators, wrong digit counts, a sign before the year,
// surrounding blanks) and range errors, including second 60 and February 29 of non-leap years.
TEST(ParseRFC3339, RejectsMalformedAndOutOfRange) {
  const char* cases[] = {
      "",
      "2026-01-31",
      "2026-01-31T23:59:59",   // no zone
      "2026-01-31 23:59:59Z",  // blank for T
      "2026-1-31T23:59:59Z",   // one-digit month
      "+2026-01-31T23:59:59Z",
      "2026-01-31T23:59:59.Z",  // empty fraction
      "2026-01-31T23:59:59,5Z",
      "2026-01-31T23:59:59+0200",
      "2026-01-31T23:59:59+02",
      "2026-01-31T23:59:59+24:00",
      "2026-01-31T23:59:59-02:60",
      "2026-01-31T23:59:59Z ",
      " 2026-01-31T23:59:59Z",
      "2026-00-10T00:00:00Z",
      "2026-13-10T00:00:00Z",
      "2026-01-00T00:00:00Z",
      "2026-01-32T00:00:00Z",
      "2026-04-31T00:00:00Z",
      "2023-02-29T00:00:00Z",  // not a leap year
      "1900-02-29T00:00:00Z",
      "2026-01-31T24:00:00Z",
      "2026-01-31T23:60:00Z",
      "2026-01-31T23:59:60Z",
      "2026-01-31T23:59:5aZ",
  };
  for (const char* s : cases) {
    auto t = parseRFC3339(s);
    EXPECT_FALSE(t.has_value()) << '"' << s << '"';
    if (!t) {
      EXPECT_TRUE(t.error().message.starts_with("time: ")) << t.error().message;
    }
  }
  EXPECT_TRUE(parseRFC3339("2000-02-29T00:00:00Z").has_value());
}

// The newline and quotes in the input come back escaped inside the quoted input of the message.
TEST(ParseRFC3339, QuotesTheInputInItsError) {
  auto t = parseRFC3339("bad\n\"x\"");
  ASSERT_FALSE(t.has_value());
  EXPECT_NE(t.error().message.find("\"bad\\n\\\"x\\\"\""), std::string::npos) << t.error().message;
}

// 10.000000005 minus 9.999999999 borrows across the second and gives 6 ns. The zero time lies
// about 6.4e19 ns from the other instant, so both directions saturate at the int64 limits.
TEST(DiffNanos, SignsAndClamping) {
  EXPECT_EQ(diffNanos(at(10, 5), at(9, 999'999'999)), 6);
  EXPECT_EQ(diffNanos(at(9, 999'999'999), at(10, 5)), -6);
  // The offset does not change the instant.
  EXPECT_EQ(diffNanos(at(100, 0, 3600), at(100, 0, -3600)), 0);
  EXPECT_EQ(diffNanos(at(1769903999), zeroTime()), std::numeric_limits<int64_t>::max());
  EXPECT_EQ(diffNanos(zeroTime(), at(1769903999)), std::numeric_limits<int64_t>::min());
  // 292 years is still inside the range.
  EXPECT_EQ(diffNanos(at(9'000'000'000), at(0)), int64_t{9'000'000'000} * 1'000'000'000);
}

// Equal instants are not before each other, and the offsets never change the result.
TEST(Before, ComparesInstantsOnly) {
  EXPECT_TRUE(before(at(1, 0), at(1, 1)));
  EXPECT_FALSE(before(at(1, 1), at(1, 1)));
  EXPECT_FALSE(before(at(2, 0), at(1, 999'999'999)));
  EXPECT_TRUE(before(zeroTime(), at(0)));
  EXPECT_FALSE(before(at(100, 0, 7200), at(100, 0, -7200)));
}

// Sets TZ for one test; the C library reads it again only in tzset().
class LocalZoneTest : public ::testing::Test {
 protected:
  // Restores TZ as it was before the test, or removes it, and calls tzset so the C library drops
  // the test zone.
  void TearDown() override {
    if (old_)
      setenv("TZ", old_->c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }
  void zone(const char* tz) {
    setenv("TZ", tz, 1);
    tzset();
  }

 private:
  // Copied into a string when the fixture is built, before zone() runs, because the pointer from
  // getenv may not survive a later setenv.
  std::optional<std::string> old_ =
      std::getenv("TZ") ? std::optional<std::string>(std::getenv("TZ")) : std::nullopt;
};

// The POSIX rule gives one hour east in winter and two in summer. toLocal ignores the offset it is
// given, -3600 here, and keeps unixSeconds and nanos; under UTC0 any offset becomes 0.
TEST_F(LocalZoneTest, ToLocalUsesTheOffsetAtThatInstant) {
  zone("CET-1CEST,M3.5.0,M10.5.0/3");
  const Time winter = toLocal(at(1769896799, 7, 0));
  const Time summer = toLocal(at(1782864000, 0, -3600));
  EXPECT_EQ(winter, at(1769896799, 7, 3600));
  EXPECT_EQ(summer, at(1782864000, 0, 7200));
  EXPECT_EQ(*formatRFC3339(winter), "2026-01-31T22:59:59.000000007+01:00");

  zone("UTC0");
  EXPECT_EQ(toLocal(at(1782864000, 0, 7200)).offsetSeconds, 0);
}

// nowLocal is bracketed by two time() calls, so its seconds must lie between them; the POSIX zone
// IST-5:30 is 19800 seconds east.
TEST_F(LocalZoneTest, NowLocalIsTheWallClockInTheLocalZone) {
  zone("IST-5:30");
  const time_t first = time(nullptr);
  const Time now = nowLocal();
  const time_t last = time(nullptr);
  EXPECT_EQ(now.offsetSeconds, 19800);
  EXPECT_GE(now.unixSeconds, first);
  EXPECT_LE(now.unixSeconds, last);
  EXPECT_GE(now.nanos, 0);
  EXPECT_LT(now.nanos, 1'000'000'000);
}

}  // namespace
}  // namespace varno::base
