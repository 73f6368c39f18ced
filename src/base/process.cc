// PLACEHOLDER: replaced by its owner; keeps the tree linking meanwhile.
#include "base/process.h"
namespace varno::base {
RunResult runOutput(const std::vector<std::string>&) { return {}; }
RunResult runCombined(const std::vector<std::string>&) { return {}; }
std::optional<Error> runStatus(const std::vector<std::string>&, const std::optional<std::string>&) { return std::nullopt; }
std::optional<Error> startDetached(const std::vector<std::string>&) { return std::nullopt; }
Result<std::string> lookPath(const std::string&) { return fail("todo"); }
}
