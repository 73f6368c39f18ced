// Which roles of the fleet run the Wazuh agent.
#pragma once

#include <string_view>

namespace varno::wazuh {

// True for exactly "server" and "cabinet" (byte for byte, no trimming). Any thread.
bool RoleHasWazuh(std::string_view role);

}  // namespace varno::wazuh
