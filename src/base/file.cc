// PLACEHOLDER: replaced by its owner; keeps the tree linking meanwhile.
#include "base/file.h"
namespace varno::base {
Result<std::string> readFile(const std::string&) { return fail("todo"); }
}
