// PLACEHOLDER: replaced by its owner; keeps the tree linking meanwhile.
#include "panel/panel.h"
namespace varno::panel {
void Panel::buildSettings(std::string&, const status::StatusReport&) {}
}
