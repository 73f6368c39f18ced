/*
 * Cleans paths by string rules alone, and joins two parts by putting one slash between them and
 * cleaning the whole.
 */
#include "base/path.h"

#include <vector>

namespace varno::base {

std::string cleanPath(std::string_view p) {
  if (p.empty()) return ".";
  const bool rooted = p.front() == '/';
  std::vector<std::string_view> parts;
  size_t i = 0;
  while (i < p.size()) {
    while (i < p.size() && p[i] == '/') ++i;
    const size_t start = i;
    while (i < p.size() && p[i] != '/') ++i;
    const std::string_view elem = p.substr(start, i - start);
    if (elem.empty() || elem == ".") continue;
    if (elem == "..") {
      // A ".." cancels the element before it unless that element is a ".." that was kept:
      // "a/../.." drops "a", then keeps the second ".." and gives "..".
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!rooted) {
        // A relative path may climb above its start; a rooted one stops at "/".
        parts.push_back(elem);
      }
      continue;
    }
    parts.push_back(elem);
  }
  std::string out;
  if (rooted) out.push_back('/');
  for (size_t k = 0; k < parts.size(); ++k) {
    if (k > 0) out.push_back('/');
    out.append(parts[k]);
  }
  // Reached only for a relative path that kept nothing, as "a/.." gives "."; a rooted one always
  // holds at least "/".
  if (out.empty()) return ".";
  return out;
}

std::string joinPath(std::string_view dir, std::string_view name) {
  // Two empty parts give "" rather than ".", because cleanPath is never called for them.
  if (dir.empty()) return name.empty() ? std::string() : cleanPath(name);
  if (name.empty()) return cleanPath(dir);
  std::string joined(dir);
  joined.push_back('/');
  joined.append(name);
  return cleanPath(joined);
}

}  // namespace varno::base
