/*
 * Folds single commands and file accesses on a Machine into yes/no answers; any failure becomes
 * false, so callers never learn why a check did not hold.
 */
#include "status/probe_util.h"

#include "base/text.h"

namespace varno::status {

bool reports(const Machine& m, const std::string& name, const std::vector<std::string>& args,
             std::string_view word) {
  auto out = m.runCmd(name, args);
  // A failed command gives false even if it printed the word; trimming lets "active\n" match
  // "active".
  return out && base::trim(*out) == word;
}

bool unitActive(const Machine& m, const std::string& unit) {
  return reports(m, "systemctl", {"is-active", unit}, "active");
}

bool unitEnabled(const Machine& m, const std::string& unit) {
  return reports(m, "systemctl", {"is-enabled", unit}, "enabled");
}

bool fileExists(const Machine& m, const std::string& path) { return m.statFile(path).has_value(); }

bool fileContains(const Machine& m, const std::string& path, std::string_view marker) {
  auto content = m.readFile(path);
  return content && content->find(marker) != std::string::npos;
}

}  // namespace varno::status
