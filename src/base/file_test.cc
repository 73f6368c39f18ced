#include "base/file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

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

// What the desktop user can leave at a path the panel reads (~/.npmrc): nothing that would
// block the reader or feed it without end is read.
TEST(ReadFile, RefusesAnythingButARegularFile) {
  testing::TempDir dir;
  const std::string fifo = dir.path() + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string zero = dir.path() + "/zero";
  ASSERT_EQ(symlink("/dev/zero", zero.c_str()), 0);
  for (const std::string& path : {fifo, zero, std::string("/dev/null")}) {
    SCOPED_TRACE(path);
    auto got = readFile(path);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().message, "read " + path + ": not a regular file");
    EXPECT_EQ(got.error().sysErrno, EINVAL);
    EXPECT_FALSE(got.error().notFound());
  }

  // A link to a regular file, and a file whose size says 0 although it holds text, read as usual.
  const std::string link = dir.path() + "/link";
  ASSERT_EQ(symlink(dir.write("target", "registry\n").c_str(), link.c_str()), 0);
  EXPECT_EQ(readFile(link).value_or("?"), "registry\n");
  EXPECT_NE(readFile("/proc/self/status").value_or("").find("Pid:"), std::string::npos);
}

TEST(ReadFile, RefusesAFileAboveTheBound) {
  testing::TempDir dir;
  const std::string path = dir.write("big", "");
  ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(kMaxFileSize)), 0);
  auto atBound = readFile(path);
  ASSERT_TRUE(atBound.has_value()) << atBound.error().message;
  EXPECT_EQ(atBound->size(), kMaxFileSize);

  ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(kMaxFileSize) + 1), 0);
  auto above = readFile(path);
  ASSERT_FALSE(above.has_value());
  EXPECT_EQ(above.error().message, "read " + path + ": larger than 16 MiB");
  EXPECT_EQ(above.error().sysErrno, EFBIG);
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
