#include "telemetry/identity.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "support.h"
#include "unprivileged.h"

namespace varno::telemetry {
namespace {

using testing::TempDir;

void expectEmpty(const Identity& id) {
  EXPECT_EQ(id.Host, "");
  EXPECT_EQ(id.Role, "");
  EXPECT_EQ(id.Tenant, "");
  EXPECT_EQ(id.Owner, "");
  EXPECT_EQ(id.Alias, "");
  EXPECT_EQ(id.NebulaIP, "");
}

TEST(LoadIdentity, DecodesEachKeyAndIgnoresExtraOnes) {
  TempDir dir;
  dir.write("identity.json", R"({"host":"h1","role":"server","tenant":"acme","owner":"ops",
    "alias":"db-1","nebula_ip":"10.42.0.7","enrolled_at":"2024-01-01","extra":{"a":[1,2]}})");
  auto id = LoadIdentity(dir.path());
  ASSERT_TRUE(id.has_value()) << id.error().message;
  EXPECT_EQ(id->Host, "h1");
  EXPECT_EQ(id->Role, "server");
  EXPECT_EQ(id->Tenant, "acme");
  EXPECT_EQ(id->Owner, "ops");
  EXPECT_EQ(id->Alias, "db-1");
  EXPECT_EQ(id->NebulaIP, "10.42.0.7");
}

TEST(LoadIdentity, MissingKeysAndNullsLeaveFieldsEmpty) {
  TempDir dir;
  dir.write("identity.json", R"({"host":"h1","owner":null,"tenant":"t"})");
  auto id = LoadIdentity(dir.path());
  ASSERT_TRUE(id.has_value()) << id.error().message;
  EXPECT_EQ(id->Host, "h1");
  EXPECT_EQ(id->Tenant, "t");
  EXPECT_EQ(id->Owner, "");
  EXPECT_EQ(id->Alias, "");
  EXPECT_EQ(id->NebulaIP, "");
}

TEST(LoadIdentity, NothingRecordedIsNoError) {
  TempDir dir;
  const std::string withObject = dir.path() + "/a";
  const std::string withNull = dir.path() + "/b";
  dir.write("a/identity.json", "{}");
  dir.write("b/identity.json", " null\n");
  for (const std::string& stateDir :
       {dir.path(), dir.path() + "/does/not/exist", withObject, withNull}) {
    auto id = LoadIdentity(stateDir);
    ASSERT_TRUE(id.has_value()) << stateDir << ": " << id.error().message;
    expectEmpty(*id);
  }
}

TEST(LoadIdentity, UndecodableContentIsAnError) {
  for (const char* content :
       {"", "  \n", "{", "{\"host\":\"h\"} x", "[]", "\"host\"", "42", R"({"host":5})",
        R"({"host":"h","alias":["a"]})", R"({"host":"h","nebula_ip":{"v4":"x"}})"}) {
    TempDir dir;
    dir.write("identity.json", content);
    auto id = LoadIdentity(dir.path());
    ASSERT_FALSE(id.has_value()) << "content: " << content;
    EXPECT_TRUE(id.error().message.starts_with("telemetry: ")) << id.error().message;
  }
}

TEST(LoadIdentity, ReadFailuresOtherThanMissingAreErrors) {
  TempDir dir;
  std::filesystem::create_directories(dir.path() + "/isdir/identity.json");
  auto id = LoadIdentity(dir.path() + "/isdir");
  ASSERT_FALSE(id.has_value());
  EXPECT_EQ(id.error().sysErrno, EISDIR);

  const std::string file = dir.write("plainfile", "x");
  id = LoadIdentity(file);
  ASSERT_FALSE(id.has_value());
  EXPECT_EQ(id.error().sysErrno, ENOTDIR);
}

TEST(LoadIdentity, UnreadableFileIsAnError) {
  TempDir dir;
  ::chmod(dir.path().c_str(), 0755);
  const std::string path = dir.write("identity.json", R"({"host":"h"})");
  ::chmod(path.c_str(), 0600);
  EXPECT_TRUE(testing::runUnprivileged([&] {
    auto id = LoadIdentity(dir.path());
    return !id.has_value() && id.error().permissionDenied();
  }));
}

}  // namespace
}  // namespace varno::telemetry
