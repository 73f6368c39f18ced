// PLACEHOLDER: replaced by its owner; keeps the tree linking meanwhile.
#include "status/report.h"
namespace varno::status {
std::string StatusReport::JSON() const { return "{}"; }
}
