// Helpers of the status view that tests reach directly.
#pragma once

#include <string>
#include <string_view>

namespace varno::panel {

// The state-icon mark of a row or problem state: "ok", "fail", "info" or "warn" as they are,
// every other text (the empty one included) "info". The view shows the image ic_<mark>.
std::string markFor(std::string_view state);

}  // namespace varno::panel
