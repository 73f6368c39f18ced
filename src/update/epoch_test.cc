/*
 * Tests LoadEpoch and managedPackages. Each table case writes its content into a fresh state
 * directory, and a nullopt want means a parse error with the "update: " prefix. The other tests
 * check that a missing file or directory gives 0, that a directory, a plain-file state directory
 * or an unreadable file gives its own errno or a permission error, and that package lookup matches
 * exactly.
 */
#include "update/epoch.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>

#include "support.h"
#include "unprivileged.h"

namespace varno::update {
namespace {

using testing::TempDir;

struct EpochCase {
  const char* content;
  std::optional<std::int64_t> want;  // nullopt: a parse error
};

TEST(LoadEpoch, ParsesTheFile) {
  // The limits INT64_MAX and INT64_MIN parse, and one step beyond either is refused as out of
  // range; "+" and "-" alone have no digits; leading zeros are plain decimal.
  const EpochCase cases[] = {
      {"42\n", 42},
      {"\n", 0},
      {"", 0},
      {" \t\r\n", 0},
      {"-3", -3},
      {"+7", 7},
      {"007", 7},
      {"  12  \n", 12},
      {"\xc2\xa0"
       "5\xe2\x80\x83",
       5},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"9223372036854775808", std::nullopt},
      {"-9223372036854775809", std::nullopt},
      {"0x10", std::nullopt},
      {"1e3", std::nullopt},
      {"1.0", std::nullopt},
      {"+-1", std::nullopt},
      {"-+1", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"1 2", std::nullopt},
      {"1_000", std::nullopt},
      {"\xef\xbc\x91", std::nullopt},  // a full-width digit one
      {"seven", std::nullopt},
  };
  for (const auto& tc : cases) {
    TempDir dir;
    dir.write("update-epoch", tc.content);
    auto epoch = LoadEpoch(dir.path());
    if (tc.want) {
      // The failure message shows the content in quotes, since several cases differ only in white
      // space.
      ASSERT_TRUE(epoch.has_value()) << "\"" << tc.content << "\": " << epoch.error().message;
      EXPECT_EQ(*epoch, *tc.want) << "\"" << tc.content << "\"";
    } else {
      ASSERT_FALSE(epoch.has_value()) << "\"" << tc.content << "\" gave " << *epoch;
      EXPECT_TRUE(epoch.error().message.starts_with("update: ")) << epoch.error().message;
    }
  }
}

TEST(LoadEpoch, MissingFileOrDirectoryIsZeroWithoutError) {
  TempDir dir;
  for (const std::string& stateDir : {dir.path(), dir.path() + "/missing"}) {
    auto epoch = LoadEpoch(stateDir);
    ASSERT_TRUE(epoch.has_value()) << epoch.error().message;
    EXPECT_EQ(*epoch, 0);
  }
}

TEST(LoadEpoch, ReadFailuresOtherThanMissingAreErrors) {
  TempDir dir;
  std::filesystem::create_directories(dir.path() + "/update-epoch");
  auto epoch = LoadEpoch(dir.path());
  ASSERT_FALSE(epoch.has_value());
  EXPECT_EQ(epoch.error().sysErrno, EISDIR);

  // write returns the new file's path, which here stands in as the state directory.
  epoch = LoadEpoch(dir.write("plainfile", "1"));
  ASSERT_FALSE(epoch.has_value());
  EXPECT_EQ(epoch.error().sysErrno, ENOTDIR);

  // A directory of its own, so its permissions leave the earlier failure cases untouched.
  TempDir open;
  ::chmod(open.path().c_str(), 0755);
  ::chmod(open.write("update-epoch", "5").c_str(), 0600);
  EXPECT_TRUE(testing::runUnprivileged([&] {
    auto e = LoadEpoch(open.path());
    return !e.has_value() && e.error().permissionDenied();
  }));
}

TEST(ManagedPackages, HoldsTheAgentsPackagesOnly) {
  for (const char* name : {"varno", "varno-agentd", "varno-updater", "nebula", "nebula-cert"}) {
    EXPECT_TRUE(managedPackages().contains(name)) << name;
  }
  // "Varno" and "nebula " show that lookup folds no case and trims no blanks.
  for (const char* name : {"varno-panel", "Varno", "", "wazuh-agent", "nebula "}) {
    EXPECT_FALSE(managedPackages().contains(name)) << name;
  }
}

}  // namespace
}  // namespace varno::update
