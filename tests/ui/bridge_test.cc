#include <gtest/gtest.h>

#include "tk_support.h"

namespace varno::testing {
namespace {

class BridgeTest : public TkTest {};

TEST_F(BridgeTest, SmokeEvaluatesOnTk) {
  EXPECT_EQ(eval("expr {6 * 7}"), "42");
  EXPECT_EQ(eval("ttk::style theme use"), "clam");
  EXPECT_EQ(eval("wm title ."), "Varno");
}

}  // namespace
}  // namespace varno::testing
