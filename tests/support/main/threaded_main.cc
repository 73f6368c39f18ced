// Test entry for binaries that keep a Tk thread alive: once the tests are done the process
// leaves at once, as the panel itself does, instead of running static destructors while the
// Tk thread still services events.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#if defined(__SANITIZE_THREAD__)
// The _Exit below skips ThreadSanitizer's exit status, the only sign of a race report when the
// sanitizer is told to go on after one: a report ends the process at once instead, however the
// binary is started. Options given in TSAN_OPTIONS still come after these.
extern "C" const char* __tsan_default_options() { return "halt_on_error=1"; }
#endif

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const int rc = RUN_ALL_TESTS();
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(rc);
}
