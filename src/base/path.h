// Lexical path handling: no file system access.
#pragma once

#include <string>
#include <string_view>

namespace varno::base {

// Cleans a path lexically: repeated slashes collapse, "." elements go, ".." removes the
// element before it (at the root it stays at the root); "" becomes ".".
std::string cleanPath(std::string_view p);

// Joins with one separator and cleans the result; an empty `dir` gives `name` cleaned.
std::string joinPath(std::string_view dir, std::string_view name);

}  // namespace varno::base
