// PLACEHOLDER: replaced by its owner; keeps the tree linking meanwhile.
#include "panel/panel.h"
namespace varno::panel {
std::string firstLine(std::string_view t) { return std::string(t.substr(0, t.find('\n'))); }
void Panel::runPrivileged(const std::string&, const std::string&, const std::string&) {}
void Panel::runProblem(status::Problem) {}
void Panel::join(const std::string&, const std::string&) {}
}
