// PLACEHOLDER: replaced by its owner; keeps the tree linking meanwhile.
#include "base/path.h"
namespace varno::base {
std::string cleanPath(std::string_view p) { return std::string(p); }
std::string joinPath(std::string_view d, std::string_view n) { return std::string(d) + "/" + std::string(n); }
}
