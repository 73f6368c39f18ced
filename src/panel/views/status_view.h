// Helpers of the status view that tests reach directly.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace varno::panel {

// The state-icon mark of a row or problem state: "ok", "fail", "info" or "warn" as they are,
// every other text (the empty one included) "info". The view shows the image ic_<mark>.
std::string markFor(std::string_view state);

// How many problems the view shows, the first of the list: a line says how many more there are.
inline constexpr size_t kProblemsShown = 20;

}  // namespace varno::panel
