// PLACEHOLDER: replaced by its owner; keeps the tree linking meanwhile.
#include "icons/icons.h"
namespace varno::icons {
base::Result<std::string> read(const std::string& n) { return base::fail("icons: no " + n, ENOENT); }
base::Result<Image> decode(const std::string& n) { return base::fail("icons: no " + n, ENOENT); }
}
