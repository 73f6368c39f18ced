/*
 * Checks both accepted roles against near misses that differ by case, surrounding blanks or a
 * suffix.
 */
#include "wazuh/role.h"

#include <gtest/gtest.h>

namespace varno::wazuh {
namespace {

TEST(RoleHasWazuh, OnlyServersAndCabinetsByteForByte) {
  for (const char* role : {"server", "cabinet"}) EXPECT_TRUE(RoleHasWazuh(role)) << role;
  // "servers" and the empty string show that neither a prefix match nor an empty role passes.
  for (const char* role :
       {"laptop", "dev", "", "Server", "server ", " cabinet", "CABINET", "servers", "admin"}) {
    EXPECT_FALSE(RoleHasWazuh(role)) << role;
  }
}

}  // namespace
}  // namespace varno::wazuh
