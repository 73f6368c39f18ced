// PLACEHOLDER: replaced by its owner; keeps the tree linking meanwhile.
#include "panel/panel.h"
namespace varno::panel {
std::vector<std::string> Panel::buildStatus(std::string&, const status::StatusReport&) { return {}; }
void Panel::gridSections() {}
void Panel::rewrap() {}
}
