// PLACEHOLDER: replaced by its owner; keeps the tree linking meanwhile.
#include "panel/panel.h"
namespace varno::panel {
int run() { return 0; }
}
