/*
 * Points the replaceable path list at two places in a temporary directory and checks what
 * ResolvedInstalled and fileExists report for missing files, either file alone, symbolic links,
 * directories and unsearchable parents. Only the first test uses the real default list, to check
 * its two paths and their order.
 */
#include "nebula/resolved.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "scoped_override.h"
#include "support.h"
#include "unprivileged.h"

namespace varno::nebula {
namespace {

using testing::ScopedOverride;
using testing::TempDir;

// Points resolvedPaths at two places in a temporary directory, for the test's life.
class ResolvedTest : public ::testing::Test {
 protected:
  // Declared first, because members are built in order and the two paths below use its path.
  TempDir dir_;
  std::string usrLib_ = dir_.path() + "/usr/lib/systemd/systemd-resolved";
  std::string lib_ = dir_.path() + "/lib/systemd/systemd-resolved";
  // The lambda captures this and reads usrLib_ and lib_ each time it is called.
  ScopedOverride<decltype(resolvedPaths)> paths_{resolvedPaths, [this] {
                                                   return std::vector<std::string>{usrLib_, lib_};
                                                 }};

  // Only the parent directories are made; each test decides which entries exist.
  void SetUp() override {
    std::filesystem::create_directories(dir_.path() + "/usr/lib/systemd");
    std::filesystem::create_directories(dir_.path() + "/lib/systemd");
  }
};

// No fixture here, so this sees the program's own list.
TEST(ResolvedPaths, LooksInBothSystemdDirectoriesInOrder) {
  EXPECT_EQ(resolvedPaths(), (std::vector<std::string>{"/usr/lib/systemd/systemd-resolved",
                                                       "/lib/systemd/systemd-resolved"}));
}

TEST_F(ResolvedTest, NeitherPathGivesFalse) { EXPECT_FALSE(ResolvedInstalled()); }

// lib_ is removed before the other file is written, so each path is shown to be enough on its own.
TEST_F(ResolvedTest, EitherPathSuffices) {
  dir_.write("lib/systemd/systemd-resolved", "");
  EXPECT_TRUE(ResolvedInstalled());
  std::filesystem::remove(lib_);
  dir_.write("usr/lib/systemd/systemd-resolved", "");
  EXPECT_TRUE(ResolvedInstalled());
}

// stat follows the link, so the link counts only once its target exists.
TEST_F(ResolvedTest, LinksAreFollowed) {
  ASSERT_EQ(::symlink((dir_.path() + "/missing").c_str(), usrLib_.c_str()), 0);
  EXPECT_FALSE(ResolvedInstalled()) << "a dangling link is absent";
  dir_.write("missing", "");
  EXPECT_TRUE(ResolvedInstalled());
}

// A directory at the path counts too.
TEST_F(ResolvedTest, AnyKindOfEntryCounts) {
  std::filesystem::create_directories(lib_);
  EXPECT_TRUE(ResolvedInstalled());
}

// A path that goes through a regular file cannot be stat'ed and is reported absent.
TEST_F(ResolvedTest, PathsThatCannotBeExaminedAreAbsent) {
  const std::string file = dir_.write("plain", "");
  EXPECT_FALSE(fileExists(file + "/systemd-resolved"));

  // A directory the desktop user may not search hides what is inside it.
  dir_.write("usr/lib/systemd/systemd-resolved", "");
  ::chmod(dir_.path().c_str(), 0755);
  ::chmod((dir_.path() + "/usr").c_str(), 0755);
  ::chmod((dir_.path() + "/usr/lib").c_str(), 0700);
  // The current user can still see the file; in the unprivileged run, usr/lib at mode 0700 hides
  // it, so the lambda must return true.
  EXPECT_TRUE(fileExists(usrLib_));
  EXPECT_TRUE(testing::runUnprivileged([this] { return !ResolvedInstalled(); }));
}

}  // namespace
}  // namespace varno::nebula
