/*
 * Tests LoadIdentity by writing identity.json into a fresh TempDir and checking either the decoded
 * Identity or the error. The cases cover decoding each key, bytes that are not UTF-8 inside
 * strings, a missing file or directory read as an empty record, undecodable text that must fail
 * with the "telemetry: " prefix, and read failures other than a missing file, whose errno must
 * come back unchanged.
 */
#include "telemetry/identity.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "support.h"
#include "unprivileged.h"

namespace varno::telemetry {
namespace {

using testing::TempDir;

// identity.json holding `content`, in a state directory of its own.
base::Result<Identity> loadText(const std::string& content) {
  // A new directory for each call, so no case can read a file written by an earlier one.
  TempDir dir;
  dir.write("identity.json", content);
  return LoadIdentity(dir.path());
}

TEST(LoadIdentity, DecodesEachKey) {
  const struct {
    const char* what;
    std::string content;
    Identity want;
  } cases[] = {
      {"every key; extra ones are ignored",
       R"({"host":"h1","role":"server","tenant":"acme","owner":"ops","alias":"db-1",
           "nebula_ip":"10.42.0.7","enrolled_at":"2024-01-01","extra":{"a":[1,2]}})",
       {"h1", "server", "acme", "ops", "db-1", "10.42.0.7"}},
      {"missing keys and nulls leave fields empty",
       R"({"host":"h1","owner":null,"tenant":"t"})",
       {"h1", "", "t", "", "", ""}},
      {"an empty object", "{}", {}},
      {"JSON null", " null\n", {}},
  };
  // The defaulted operator== compares all six fields, so one wrong or extra field fails the case.
  for (const auto& c : cases) {
    auto id = loadText(c.content);
    ASSERT_TRUE(id.has_value()) << c.what << ": " << id.error().message;
    EXPECT_EQ(*id, c.want) << c.what;
  }
}

// One bad byte must not cost the whole record: it reads as U+FFFD, as the report writes it.
TEST(LoadIdentity, BytesThatAreNotUtf8BecomeReplacementCharacters) {
  // The role key is absent from this text, so Role stays empty in the expected record while the
  // other fields keep their bytes or gain replacement characters.
  auto id = loadText(
      "{\"host\":\"ws-07\",\"tenant\":\"acme\",\"owner\":\"Dana "
      "Kova\xc4\",\"alias\":\"dana\xff\xfe\","
      "\"nebula_ip\":\"10.42.7.19\"}");
  ASSERT_TRUE(id.has_value()) << id.error().message;
  EXPECT_EQ(*id,
            (Identity{"ws-07", "", "acme", "Dana Kova\uFFFD", "dana\uFFFD\uFFFD", "10.42.7.19"}));
  // Outside a string such a byte is still no JSON.
  EXPECT_FALSE(loadText("{\"host\":\"ws-07\"}\xff").has_value());
}

TEST(LoadIdentity, NoFileIsNothingRecordedAndNoError) {
  TempDir dir;
  for (const std::string& stateDir : {dir.path(), dir.path() + "/does/not/exist"}) {
    auto id = LoadIdentity(stateDir);
    ASSERT_TRUE(id.has_value()) << stateDir << ": " << id.error().message;
    EXPECT_EQ(*id, Identity{}) << stateDir;
  }
}

TEST(LoadIdentity, UndecodableContentIsAnError) {
  // Empty or blank text fails to parse (unlike update-epoch, where it reads as 0), trailing text
  // is refused, arrays, strings and numbers are not objects, and a non-string value under a known
  // key fails takeText.
  for (const char* content :
       {"", "  \n", "{", "{\"host\":\"h\"} x", "[]", "\"host\"", "42", R"({"host":5})",
        R"({"host":"h","alias":["a"]})", R"({"host":"h","nebula_ip":{"v4":"x"}})"}) {
    auto id = loadText(content);
    ASSERT_FALSE(id.has_value()) << "content: " << content;
    EXPECT_TRUE(id.error().message.starts_with("telemetry: ")) << id.error().message;
  }
}

TEST(LoadIdentity, ReadFailuresOtherThanMissingAreErrors) {
  TempDir dir;
  // A directory named identity.json makes the read fail with EISDIR rather than not-found, so the
  // error must be returned and not turned into an empty record.
  std::filesystem::create_directories(dir.path() + "/isdir/identity.json");
  auto id = LoadIdentity(dir.path() + "/isdir");
  ASSERT_FALSE(id.has_value());
  EXPECT_EQ(id.error().sysErrno, EISDIR);

  // A plain file used as the state directory makes the joined path fail with ENOTDIR.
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
  // The directory is 0755 and the file 0600, so only the file's owner can read it; the check holds
  // only if the load fails with a permission error.
  EXPECT_TRUE(testing::runUnprivileged([&] {
    auto id = LoadIdentity(dir.path());
    return !id.has_value() && id.error().permissionDenied();
  }));
}

}  // namespace
}  // namespace varno::telemetry
