/*
 * Tests LoadLastRun and LastRun::Failed against a FakeMachine, whose files and errors maps decide
 * what readFile returns. The load helper places content at kPath and loads from its directory, so
 * each case only gives the file text. The cases cover a missing file, errno values passed on, path
 * cleaning, full and null records, and bytes that are not UTF-8. They also cover RFC 3339
 * fractions, content of the wrong kind, and the exact match that Failed applies.
 */
#include "status/last_run.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "base/time.h"
#include "status/test_machine.h"

namespace varno::status {
namespace {

using testing::FakeMachine;

// This must equal the directory given in load joined with last-run.json. Otherwise every load
// finds no file.
const std::string kPath = "/var/lib/varno/last-run.json";

base::Result<std::optional<LastRun>> load(const std::string& content) {
  FakeMachine f;
  f.files[kPath] = content;
  return LoadLastRun(f.m, "/var/lib/varno");
}

TEST(LoadLastRun, NoFileIsNoRecordAndNoError) {
  FakeMachine f;
  auto r = LoadLastRun(f.m, "/var/lib/varno");
  ASSERT_TRUE(r.has_value());
  EXPECT_FALSE(r->has_value());
}

// Each errno set for kPath must come back in sysErrno. Only not-found is turned into an empty
// result.
TEST(LoadLastRun, OtherReadErrorsArePassedOn) {
  for (int err : {EACCES, EISDIR, EIO}) {
    FakeMachine f;
    f.errors[kPath] = err;
    auto r = LoadLastRun(f.m, "/var/lib/varno");
    ASSERT_FALSE(r.has_value()) << err;
    EXPECT_EQ(r.error().sysErrno, err);
  }
}

// The directory /state//./ must be cleaned to /state before last-run.json is joined, or the fake
// finds no file.
TEST(LoadLastRun, ReadsThroughTheSeamAtTheCleanedPath) {
  FakeMachine f;
  f.files["/state/last-run.json"] = R"({"version":"1.2.3"})";
  auto r = LoadLastRun(f.m, "/state//./");
  ASSERT_TRUE(r.has_value() && r->has_value());
  EXPECT_EQ((*r)->Version, "1.2.3");
}

// Unknown members (extra, took) are ignored, and an all-null step still decodes with empty fields.
// The +02:00 offset must survive as 7200 seconds, both in the time and in offsetSeconds. The
// fraction .25 gives 250000000 nanoseconds.
TEST(LoadLastRun, DecodesAFullRecordAndKeepsTheOffset) {
  auto r = load(R"({
    "at": "2025-06-01T08:30:15.25+02:00",
    "version": "0.9.5",
    "extra": {"ignored": [1, 2]},
    "steps": [
      {"name": "certs", "result": "ok"},
      {"name": "dns", "result": "fail", "detail": "resolver down", "took": 3},
      {"name": null, "result": null, "detail": null}
    ]
  })");
  ASSERT_TRUE(r.has_value()) << r.error().message;
  ASSERT_TRUE(r->has_value());
  const LastRun& run = **r;
  EXPECT_EQ(run.At, base::fromCivil(2025, 6, 1, 8, 30, 15, 250'000'000, 7200));
  EXPECT_EQ(run.At.offsetSeconds, 7200);
  EXPECT_EQ(run.Version, "0.9.5");
  ASSERT_TRUE(run.Steps.has_value());
  ASSERT_EQ(run.Steps->size(), 3u);
  EXPECT_EQ((*run.Steps)[1].Name, "dns");
  EXPECT_EQ((*run.Steps)[1].Result, "fail");
  EXPECT_EQ((*run.Steps)[1].Detail, "resolver down");
  EXPECT_EQ((*run.Steps)[2].Name, "");
}

// One bad byte in a step must not hide the failed steps: it reads as U+FFFD.
TEST(LoadLastRun, BytesThatAreNotUtf8BecomeReplacementCharacters) {
  // \xff after 0.9.5 is one bad byte and gives one U+FFFD. The cut-off sequence \xe2\x82 gives
  // two, one per byte, and \xc0 gives one. The failed dns step is still found.
  auto r = load(
      "{\"at\":\"2025-06-01T08:30:15Z\",\"version\":\"0.9.5\xff\",\"steps\":["
      "{\"name\":\"dns\",\"result\":\"fail\",\"detail\":\"resolver \xe2\x82 down\"},"
      "{\"name\":\"c\xc0rts\",\"result\":\"ok\"}]}");
  ASSERT_TRUE(r.has_value()) << r.error().message;
  ASSERT_TRUE(r->has_value());
  const LastRun& run = **r;
  EXPECT_EQ(run.At, base::fromCivil(2025, 6, 1, 8, 30, 15, 0, 0));
  EXPECT_EQ(run.Version, "0.9.5\uFFFD");
  ASSERT_EQ(run.Failed().size(), 1u);
  EXPECT_EQ(run.Failed()[0].Detail, "resolver \uFFFD\uFFFD down");
  EXPECT_EQ((*run.Steps)[1].Name, "c\uFFFDrts");
}

// The second case has ten fraction digits. Only the first nine count, giving 123456789 ns, and
// -01:00 is -3600 seconds.
TEST(LoadLastRun, AtTakesEveryRFC3339Fraction) {
  const std::pair<const char*, base::Time> cases[] = {
      {"2025-06-01T08:30:15Z", base::fromCivil(2025, 6, 1, 8, 30, 15, 0, 0)},
      // More digits than nanoseconds hold: still RFC 3339, the rest is cut off.
      {"2025-06-01T08:30:15.1234567891-01:00",
       base::fromCivil(2025, 6, 1, 8, 30, 15, 123'456'789, -3600)},
  };
  for (const auto& [at, want] : cases) {
    auto r = load(std::string(R"({"at":")") + at + R"("})");
    ASSERT_TRUE(r.has_value()) << at << ": " << r.error().message;
    ASSERT_TRUE(r->has_value()) << at;
    EXPECT_EQ((*r)->At, want) << at;
  }
}

// null, {} and all-null members each give a present record with a zero time, an empty version and
// absent steps. An empty steps array, unlike null, gives a present empty list.
TEST(LoadLastRun, NullAndEmptyRecordsAreZeroValued) {
  for (const char* content : {"null", "{}", R"({"at":null,"version":null,"steps":null})"}) {
    auto r = load(content);
    ASSERT_TRUE(r.has_value()) << content;
    ASSERT_TRUE(r->has_value()) << content;
    EXPECT_TRUE((*r)->At.isZero()) << content;
    EXPECT_EQ((*r)->Version, "") << content;
    EXPECT_FALSE((*r)->Steps.has_value()) << content;
  }
  auto empty = load(R"({"steps":[]})");
  ASSERT_TRUE(empty.has_value() && empty->has_value());
  ASSERT_TRUE((*empty)->Steps.has_value());
  EXPECT_TRUE((*empty)->Steps->empty());
}

// Each case must fail. They cover text that is not JSON, a top level that is not an object, and
// wrong kinds for at, version, steps or a step's field. They also cover times not in RFC 3339 form
// and text cut off before its closing brace.
TEST(LoadLastRun, ContentThatDoesNotFitIsADecodingError) {
  const char* cases[] = {
      "",
      "not json",
      "[]",
      "42",
      R"("text")",
      R"({"at": 1748766615})",
      R"({"at": "yesterday"})",
      R"({"at": "2025-06-01 08:30:15"})",
      R"({"version": 5})",
      R"({"steps": {"name": "dns"}})",
      R"({"steps": ["dns"]})",
      R"({"steps": [{"result": true}]})",
      R"({"at": "2025-06-01T08:30:15Z")",
  };
  for (const char* content : cases) {
    auto r = load(content);
    EXPECT_FALSE(r.has_value()) << content;
  }
}

// A default LastRun has no step list and yields nothing. Of the six steps, only the two whose
// result is exactly "fail" come back, in list order, so a repeated name appears twice.
TEST(LastRunFailed, ReturnsExactlyTheStepsThatFailedInOrder) {
  LastRun run;
  EXPECT_TRUE(run.Failed().empty());
  run.Steps =
      std::vector<Step>{{"dns", "fail", "a"},    {"certs", "ok", ""},  {"nebula", "FAIL", ""},
                        {"wazuh", "failed", ""}, {"dns", "fail", "b"}, {"alloy", " fail", ""}};
  auto failed = run.Failed();
  ASSERT_EQ(failed.size(), 2u);
  EXPECT_EQ(failed[0].Name, "dns");
  EXPECT_EQ(failed[0].Detail, "a");
  EXPECT_EQ(failed[1].Name, "dns");
  EXPECT_EQ(failed[1].Detail, "b");
}

}  // namespace
}  // namespace varno::status
