// Duration texts such as "720h", "1h30m", "-1.5s", "0".
#pragma once

#include <cstdint>
#include <string_view>

#include "base/error.h"

namespace varno::base {

// Parses an optional sign and one or more <number><unit> pairs (units ns, us, µs, ms, s, m, h);
// "0" alone is valid. Returns nanoseconds; errors on anything else or on overflow.
Result<int64_t> parseDuration(std::string_view s);

inline constexpr int64_t kNanosPerSecond = 1'000'000'000;
inline constexpr int64_t kNanosPerHour = 3600 * kNanosPerSecond;

}  // namespace varno::base
