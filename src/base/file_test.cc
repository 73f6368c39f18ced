#include "base/file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "support.h"
#include "unprivileged.h"

namespace varno::base {
namespace {

TEST(ReadFile, WholeContentBinarySafe) {
  testing::TempDir dir;
  std::string content("a\0b\xff\n", 5);
  content += std::string(200'000, 'x');  // more than one read
  const std::string path = dir.write("data", content);
  auto got = readFile(path);
  ASSERT_TRUE(got.has_value()) << got.error().message;
  EXPECT_EQ(*got, content);

  auto empty = readFile(dir.write("empty", ""));
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(*empty, "");
}

TEST(ReadFile, ErrorsCarryPathAndErrno) {
  testing::TempDir dir;
  const std::string missing = dir.path() + "/missing";
  auto gone = readFile(missing);
  ASSERT_FALSE(gone.has_value());
  EXPECT_EQ(gone.error().sysErrno, ENOENT);
  EXPECT_TRUE(gone.error().notFound());
  EXPECT_EQ(gone.error().message, "open " + missing + ": No such file or directory");

  auto isDir = readFile(dir.path());
  ASSERT_FALSE(isDir.has_value());
  EXPECT_EQ(isDir.error().sysErrno, EISDIR);
  EXPECT_EQ(isDir.error().message, "read " + dir.path() + ": Is a directory");

  const std::string notDir = dir.write("plain", "x") + "/below";
  auto under = readFile(notDir);
  ASSERT_FALSE(under.has_value());
  EXPECT_EQ(under.error().sysErrno, ENOTDIR);
}

TEST(ReadFile, PermissionRefusal) {
  testing::TempDir dir;
  const std::string path = dir.write("secret", "x");
  ASSERT_EQ(chmod(path.c_str(), 0), 0);
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  // Root reads every file: the read is made as an unprivileged user.
  EXPECT_TRUE(testing::runUnprivileged([&] {
    auto got = readFile(path);
    return !got.has_value() && got.error().sysErrno == EACCES && got.error().permissionDenied();
  }));
}

}  // namespace
}  // namespace varno::base
