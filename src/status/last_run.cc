// PLACEHOLDER: replaced by its owner; keeps the tree linking meanwhile.
#include "status/report.h"
namespace varno::status {
std::vector<Step> LastRun::Failed() const { return {}; }
}
