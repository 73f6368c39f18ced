/*
 * Table tests for the lexical path helpers: each row gives the inputs and the exact string
 * expected, and a failure prints the inputs in quotes so that empty strings and trailing slashes
 * stay visible.
 */
#include "base/path.h"

#include <gtest/gtest.h>

namespace varno::base {
namespace {

// The rows cover the edge cases: an empty path, a rooted ".." that stays at "/", a relative ".."
// that climbs above its start, and names made only of dots, such as "...", that are kept as
// ordinary elements.
TEST(CleanPath, Table) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"", "."},
      {"abc", "abc"},
      {"abc/def", "abc/def"},
      {".", "."},
      {"..", ".."},
      {"../..", "../.."},
      {"../../abc", "../../abc"},
      {"/", "/"},
      {"//", "/"},
      {"/abc", "/abc"},
      {"abc/", "abc"},
      {"./", "."},
      {"../", ".."},
      {"/abc/", "/abc"},
      {"abc//def//ghi", "abc/def/ghi"},
      {"///abc//", "/abc"},
      {"abc/./def", "abc/def"},
      {"/./abc/def", "/abc/def"},
      {"abc/.", "abc"},
      {"abc/def/ghi/../jkl", "abc/def/jkl"},
      {"abc/def/../ghi/../jkl", "abc/jkl"},
      {"abc/def/..", "abc"},
      {"abc/def/../..", "."},
      {"/abc/def/../..", "/"},
      {"abc/def/../../..", ".."},
      {"/abc/def/../../..", "/"},
      {"/..", "/"},
      {"/../etc/passwd", "/etc/passwd"},
      {"abc/def/../../../ghi/jkl/../../../mno", "../../mno"},
      {"abc/./../def", "def"},
      {"abc/../../././../def", "../../def"},
      {"...", "..."},
      {"a/.../b", "a/.../b"},
  };
  for (const auto& c : cases) EXPECT_EQ(cleanPath(c.in), c.want) << '"' << c.in << '"';
}

// The rows check that slashes at the join collapse to one, that a rooted name is taken relative to
// dir, and that two empty parts give "" where cleanPath alone would give ".".
TEST(JoinPath, Table) {
  struct Case {
    const char* dir;
    const char* name;
    const char* want;
  } cases[] = {
      {"a", "b", "a/b"},
      {"a/", "b", "a/b"},
      {"a", "/b", "a/b"},
      {"/etc/varno/tls", "client.crt", "/etc/varno/tls/client.crt"},
      {"/etc/varno/tls/", "client.crt", "/etc/varno/tls/client.crt"},
      {"/var/lib//varno/", "./last-run.json", "/var/lib/varno/last-run.json"},
      {"/a/b", "../c", "/a/c"},
      {"/", "..", "/"},
      {"a", "", "a"},
      {"a/b/", "", "a/b"},
      {"", "b", "b"},
      {"", "./b//c/", "b/c"},
      {"", "", ""},
      {"/", "", "/"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(joinPath(c.dir, c.name), c.want) << '"' << c.dir << "\" + \"" << c.name << '"';
}

}  // namespace
}  // namespace varno::base
