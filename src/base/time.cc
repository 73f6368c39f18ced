/*
 * Converts between Time instants and civil date fields with integer day arithmetic, reads the wall
 * clock and the local zone offset from the C library, and writes and reads RFC 3339 text.
 * parseRFC3339 checks the form, then the ranges, and hands the fields to fromCivil. formatRFC3339
 * checks what it can write, takes civil fields in the time's own offset and pads them with
 * appendDigits. The offset only shapes civil fields and text; diffNanos and before compare the
 * instant alone.
 */
#include "base/time.h"

#include <ctime>
#include <limits>

#include "base/duration.h"
#include "base/text.h"

namespace varno::base {

namespace {

constexpr int64_t kSecondsPerDay = 86400;

// Proleptic Gregorian calendar over any year (H. Hinnant's days_from_civil): time_t and
// timegm would limit the years the zero time and far-future certificates need.
int64_t daysFromCivil(int64_t y, int64_t m, int64_t d) {
  // Years are counted from March, so January and February belong to the previous year and the leap
  // day falls at the very end of that year.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // For 1970, 1, 1: y becomes 1969, era 4, yoe 369, doy 306 and doe 135080. Since 4*146097+135080
  // is 719468, the subtraction makes that day 0, and 146097 is 400*365 plus 97 leap days.
  return era * 146097 + doe - 719468;
}

void civilFromDays(int64_t z, int64_t& y, int& m, int& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  // Removes the leap days inside the era before dividing by 365; 1460 is 4*365 and 36524 is
  // 100*365+24.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = yoe + era * 400 + (m <= 2);
}

// Rounds toward negative infinity. For floorDiv(-1, 86400), plain division gives 0, but the
// remainder is nonzero and the signs differ, so the result is -1.
template <class T>
T floorDiv(T a, T b) {
  T q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

bool isLeap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int daysInMonth(int64_t y, int m) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && isLeap(y) ? 29 : kDays[m - 1];
}

// Writes v in decimal, left-padded with zeros to at least width digits: v=7 with width 2 gives 07.
// Digits collect backwards in buf. Callers here pass only non-negative values, since year, nanos
// and minutes are checked or made non-negative first.
void appendDigits(std::string& out, int64_t v, int width) {
  char buf[24];
  int n = 0;
  do {
    buf[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v > 0);
  for (int k = n; k < width; ++k) out.push_back('0');
  while (n > 0) out.push_back(buf[--n]);
}

}  // namespace

Time nowLocal() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  Time t;
  t.unixSeconds = ts.tv_sec;
  t.nanos = static_cast<int32_t>(ts.tv_nsec);
  t.offsetSeconds = 0;
  return toLocal(t);
}

Time toLocal(const Time& t) {
  Time out = t;
  const time_t secs = static_cast<time_t>(t.unixSeconds);
  tm local{};
  // localtime_r fails when the year does not fit its int; UTC is the only honest answer then.
  out.offsetSeconds =
      localtime_r(&secs, &local) != nullptr ? static_cast<int32_t>(local.tm_gmtoff) : 0;
  return out;
}

// Seconds times kNanosPerSecond overflows int64 long before the seconds do, so the sum is formed
// in __int128 and then clamped. The zero time against a present instant differs by about 6.4e19 ns
// and saturates.
int64_t diffNanos(const Time& a, const Time& b) {
  const __int128 d = (static_cast<__int128>(a.unixSeconds) - b.unixSeconds) * kNanosPerSecond +
                     (static_cast<__int128>(a.nanos) - b.nanos);
  if (d > std::numeric_limits<int64_t>::max()) return std::numeric_limits<int64_t>::max();
  if (d < std::numeric_limits<int64_t>::min()) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(d);
}

bool before(const Time& a, const Time& b) {
  return a.unixSeconds < b.unixSeconds || (a.unixSeconds == b.unixSeconds && a.nanos < b.nanos);
}

Civil civil(const Time& t) {
  // The offset is added in __int128 so an extreme unixSeconds cannot overflow. Flooring by days
  // keeps secOfDay in 0..86399, so -1 becomes day -1 at 86399, that is 23:59:59.
  const __int128 local = static_cast<__int128>(t.unixSeconds) + t.offsetSeconds;
  const __int128 days = floorDiv<__int128>(local, kSecondsPerDay);
  const auto secOfDay = static_cast<int>(local - days * kSecondsPerDay);
  Civil c{};
  civilFromDays(static_cast<int64_t>(days), c.year, c.month, c.day);
  c.hour = secOfDay / 3600;
  c.minute = secOfDay / 60 % 60;
  c.second = secOfDay % 60;
  return c;
}

Time fromCivil(int64_t year, int month, int day, int hour, int minute, int second, int32_t nanos,
               int32_t offsetSeconds) {
  // Out-of-range fields carry into the next larger one, as a date calculation expects.
  const int64_t m0 = static_cast<int64_t>(month) - 1;
  // Months are normalised by floor: month 13 gives m0=12, adds one year and leaves m=1, while
  // month 0 gives m0=-1, subtracts one year and leaves m=12.
  year += floorDiv<int64_t>(m0, 12);
  const int64_t m = m0 - floorDiv<int64_t>(m0, 12) * 12 + 1;
  // Days, hours, minutes and seconds are added linearly, so a day past the month's end or second
  // 60 simply spills over. Subtracting the offset turns local time into UTC.
  int64_t secs = daysFromCivil(year, m, 1) * kSecondsPerDay;
  secs += (static_cast<int64_t>(day) - 1) * kSecondsPerDay + static_cast<int64_t>(hour) * 3600 +
          static_cast<int64_t>(minute) * 60 + second - offsetSeconds;
  int64_t n = nanos;
  // nanos=-1 borrows one second and leaves 999999999, keeping nanos in range whatever its sign.
  secs += floorDiv<int64_t>(n, kNanosPerSecond);
  n -= floorDiv<int64_t>(n, kNanosPerSecond) * kNanosPerSecond;
  Time t;
  t.unixSeconds = secs;
  t.nanos = static_cast<int32_t>(n);
  t.offsetSeconds = offsetSeconds;
  return t;
}

Result<std::string> formatRFC3339(const Time& t) {
  if (t.offsetSeconds <= -86400 || t.offsetSeconds >= 86400)
    return fail("time: zone offset of 24 hours or more cannot be written in RFC 3339");
  if (t.nanos < 0 || t.nanos >= kNanosPerSecond) return fail("time: nanoseconds out of range");
  const Civil c = civil(t);
  // Checked in the time's own offset: the same instant can be year 9999 in one zone and 10000 in
  // another.
  if (c.year < 0 || c.year > 9999) return fail("time: year outside of range [0,9999]");
  std::string out;
  out.reserve(35);
  appendDigits(out, c.year, 4);
  out.push_back('-');
  appendDigits(out, c.month, 2);
  out.push_back('-');
  appendDigits(out, c.day, 2);
  out.push_back('T');
  appendDigits(out, c.hour, 2);
  out.push_back(':');
  appendDigits(out, c.minute, 2);
  out.push_back(':');
  appendDigits(out, c.second, 2);
  if (t.nanos != 0) {
    std::string frac;
    // Pads to nine digits, then the loop drops trailing zeros: 500000000 gives 5 and 100 gives
    // 0000001. The loop ends because nanos is nonzero.
    appendDigits(frac, t.nanos, 9);
    while (frac.back() == '0') frac.pop_back();
    out.push_back('.');
    out += frac;
  }
  if (t.offsetSeconds == 0) {
    out.push_back('Z');
  } else {
    // Seconds of an offset have no place in RFC 3339; whole minutes are written.
    int minutes = t.offsetSeconds / 60;
    // Division truncates toward zero, so -19830 seconds gives -330 minutes, written -05:30. A
    // nonzero offset under one minute gives 0 minutes and is written +00:00, not Z.
    out.push_back(minutes < 0 ? '-' : '+');
    if (minutes < 0) minutes = -minutes;
    appendDigits(out, minutes / 60, 2);
    out.push_back(':');
    appendDigits(out, minutes % 60, 2);
  }
  return out;
}

Result<Time> parseRFC3339(std::string_view s) {
  const auto bad = [&](const char* why) {
    return fail("time: cannot parse " + quoteLiteral(s) + " as RFC 3339: " + why);
  };
  size_t pos = 0;
  // Reads exactly `width` decimal digits.
  const auto digits = [&](size_t width, int64_t& v) {
    if (s.size() - pos < width) return false;
    v = 0;
    for (size_t k = 0; k < width; ++k) {
      const char ch = s[pos + k];
      if (ch < '0' || ch > '9') return false;
      v = v * 10 + (ch - '0');
    }
    pos += width;
    return true;
  };
  const auto literal = [&](char a, char b = 0) {
    if (pos < s.size() && (s[pos] == a || (b != 0 && s[pos] == b))) {
      ++pos;
      return true;
    }
    return false;
  };
  int64_t year, month, day, hour, minute, second;
  if (!digits(4, year) || !literal('-') || !digits(2, month) || !literal('-') || !digits(2, day) ||
      !literal('T', 't') || !digits(2, hour) || !literal(':') || !digits(2, minute) ||
      !literal(':') || !digits(2, second))
    return bad("not of the form YYYY-MM-DDTHH:MM:SS");
  int64_t nanos = 0;
  if (pos < s.size() && s[pos] == '.') {
    ++pos;
    // RFC 3339 allows any number of fraction digits; those beyond the nanosecond are cut off.
    size_t n = 0;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
      if (n < 9) nanos = nanos * 10 + (s[pos] - '0');
      ++n;
      ++pos;
    }
    if (n == 0) return bad("empty fraction");
    // Scales to nanoseconds: .5 gives n=1 and nanos 5, which is then multiplied by 10 eight times
    // to make 500000000.
    for (; n < 9; ++n) nanos *= 10;
  }
  int64_t offset = 0;
  if (literal('Z', 'z')) {
    offset = 0;
  } else if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
    const bool neg = s[pos] == '-';
    ++pos;
    int64_t oh, om;
    if (!digits(2, oh) || !literal(':') || !digits(2, om)) return bad("malformed zone offset");
    // Bounds of 23:59 keep the offset below one day, which formatRFC3339 can write back.
    if (oh >= 24 || om >= 60) return bad("zone offset out of range");
    offset = (oh * 60 + om) * 60;
    if (neg) offset = -offset;
  } else {
    return bad("missing zone");
  }
  if (pos != s.size()) return bad("extra text after the time");
  // month is checked before day because daysInMonth indexes its table by month; year 0 counts as a
  // leap year there.
  if (month < 1 || month > 12) return bad("month out of range");
  if (day < 1 || day > daysInMonth(year, static_cast<int>(month))) return bad("day out of range");
  if (hour >= 24) return bad("hour out of range");
  if (minute >= 60) return bad("minute out of range");
  if (second >= 60) return bad("second out of range");
  return fromCivil(year, static_cast<int>(month), static_cast<int>(day), static_cast<int>(hour),
                   static_cast<int>(minute), static_cast<int>(second), static_cast<int32_t>(nanos),
                   static_cast<int32_t>(offset));
}

}  // namespace varno::base
