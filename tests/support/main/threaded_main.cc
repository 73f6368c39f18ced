// Test entry for binaries that keep a Tk thread alive: once the tests are done the process
// leaves at once, as the panel itself does, instead of running static destructors while the
// Tk thread still services events.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const int rc = RUN_ALL_TESTS();
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(rc);
}
