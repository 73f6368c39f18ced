/*
 * ResolvedInstalled walks resolvedPaths() in order and stops at the first path that stat finds;
 * tests can put another function in resolvedPaths.
 */
#include "nebula/resolved.h"

#include <sys/stat.h>

namespace varno::nebula {

std::function<std::vector<std::string>()> resolvedPaths = [] {
  return std::vector<std::string>{"/usr/lib/systemd/systemd-resolved",
                                  "/lib/systemd/systemd-resolved"};
};

bool fileExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

bool ResolvedInstalled() {
  for (const auto& path : resolvedPaths()) {
    if (fileExists(path)) return true;
  }
  return false;
}

}  // namespace varno::nebula
