// The memory of a panel that lives with its user: every diagnostics collection and every
// privileged action runs on a worker thread of its own, and once the window is warm what each
// one took is given back.
#include <gtest/gtest.h>
#include <malloc.h>

#include <filesystem>
#include <functional>
#include <string>

#include "action_fixture.h"
#include "panel/actions.h"
#include "panel/views/views.h"
#include "scoped_override.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizers' own count (their interface header does not come with g++).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace varno::testing {
namespace {

namespace fs = std::filesystem;

// Bytes the program holds from the allocator now (a sanitizer keeps its own count).
size_t allocatedBytes() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return __sanitizer_get_current_allocated_bytes();
#else
  const struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
#endif
}

class WorkerMemoryTest : public ActionTest {
 protected:
  void SetUp() override {
    ActionTest::SetUp();
    // Programs that end at once, so that the workers' own memory is what is counted: a prompt
    // that succeeds, and no agent tool or journal to collect.
    fs::create_directories(quick_);
    fs::create_symlink("/bin/true", quick_ + "/pkexec");
    env("PATH", quick_);
  }

  void collect(int times) {
    for (int i = 0; i < times; ++i) {
      p().setStatusBar("waiting");
      eval("varno::diagnostics");
      ASSERT_TRUE(waitFor([this] { return statusText().starts_with("Collected"); }))
          << "collection " << i << " did not end";
    }
  }
  void act(int times) {
    for (int i = 0; i < times; ++i) {
      eval("varno::rotate");
      waitIdle();
    }
  }

  const std::string quick_ = dir.path() + "/quick";
  ScopedOverride<std::string> tool_{panel::varnoToolPath(), dir.path() + "/no-varno"};
};

// Each worker that left its share of memory behind kept about 16 KB: a few hundred of them
// would add megabytes.
TEST_F(WorkerMemoryTest, CollectionsAndActionsLeaveNothingBehindOnceWarm) {
  constexpr int kRuns = 200;
  constexpr size_t kSlack = 1024 * 1024;
  struct Case {
    const char* name;
    std::function<void(int)> run;
    const char* view;
  } cases[] = {
      {"collections", [this](int n) { collect(n); }, "diagnostics"},
      {"privileged actions", [this](int n) { act(n); }, "status"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    p().setView(c.view);
    p().build();
    c.run(30);
    const size_t before = allocatedBytes();
    c.run(kRuns);
    const size_t after = allocatedBytes();
    EXPECT_LT(after, before + kSlack)
        << "grew by " << (after - before) / 1024 << " KB over " << kRuns << " runs";
  }
}

}  // namespace
}  // namespace varno::testing
