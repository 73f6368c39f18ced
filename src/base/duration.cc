// PLACEHOLDER: replaced by its owner; keeps the tree linking meanwhile.
#include "base/duration.h"
namespace varno::base {
Result<int64_t> parseDuration(std::string_view) { return fail("todo"); }
}
