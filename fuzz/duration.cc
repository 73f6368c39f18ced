// Durations (rotation.renew_before and the other interval settings): parsing and the renewal
// window in whole days.
#include "base/duration.h"

#include <string>

#include "fuzz_support.h"
#include "status/gather.h"

using namespace varno;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string s = fuzz::text(data, size);
  auto nanos = base::parseDuration(s);
  const int64_t days = status::renewDaysFrom(s);
  if (!nanos) {
    fuzz::require(days == 30, "an unparsable window is 30 days");
    return 0;
  }
  fuzz::require(days == status::wholeDays(*nanos), "the window is the duration's whole days");

  // A sign only turns the value round.
  if (!s.starts_with('-') && !s.starts_with('+')) {
    fuzz::require(*nanos >= 0, "an unsigned duration is not negative");
    auto negated = base::parseDuration("-" + s);
    fuzz::require(negated.has_value() && *negated == -*nanos, "a minus sign negates");
  }
  return 0;
}
