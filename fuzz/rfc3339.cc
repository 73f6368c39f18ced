// RFC 3339 time stamps (the last run's "at"): parsing, writing back and the local views of
// the instant.
#include <string>

#include "base/time.h"
#include "fuzz_support.h"

using namespace varno;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto t = base::parseRFC3339(fuzz::text(data, size));
  if (!t) return 0;
  fuzz::require(t->nanos >= 0 && t->nanos < 1'000'000'000, "nanoseconds stay within a second");

  // Whatever parses is written back (years 0000-9999, offsets below a day) and reads the same.
  auto written = base::formatRFC3339(*t);
  fuzz::require(written.has_value(), "a parsed time can be written");
  auto again = base::parseRFC3339(*written);
  fuzz::require(again.has_value() && *again == *t, "the written time reads the same");

  base::civil(base::toLocal(*t));
  base::diffNanos(*t, base::zeroTime());
  return 0;
}
