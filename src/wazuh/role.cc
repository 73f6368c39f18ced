/*
 * Compares the role with two fixed names using plain string_view equality.
 */
#include "wazuh/role.h"

namespace varno::wazuh {

bool RoleHasWazuh(std::string_view role) { return role == "server" || role == "cabinet"; }

}  // namespace varno::wazuh
