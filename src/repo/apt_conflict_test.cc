/*
 * Tests parseDebLine against a table of accepted and rejected lines, and tests DetectConflict
 * against real files in a temporary directory. The fixture's own_ names varnoarch.list inside that
 * directory. scan() runs the detection with the agent's keyring, and entry() writes one entry line
 * of the agent's URI. One test runs the scan through runUnprivileged, so that a file made readable
 * only to its owner can be passed over.
 */
#include "repo/apt_conflict.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "support.h"
#include "unprivileged.h"

namespace varno::repo {
namespace {

using testing::TempDir;

// Detection tests find entries only when this address equals the repository URI that
// DetectConflict compares with.
const std::string kURL = "https://pkg.varno.internal/api/packages/varno/debian";
const std::string kOwnKeyring(kAgentAptKeyring);

struct ParseCase {
  std::string line;
  DebLine want;
};

TEST(ParseDebLine, ReadsOneLineEntries) {
  // "[]" opens and closes in one field, so it yields no keyring. "Signed-By" is not read because
  // the key compare is case-sensitive, and with two signed-by options the last one wins.
  const ParseCase cases[] = {
      {"deb [signed-by=/k.asc] " + kURL + " bookworm main", {"/k.asc", kURL, "bookworm", true}},
      {"deb " + kURL + " bookworm main", {"", kURL, "bookworm", true}},
      {"deb http://x y", {"", "http://x", "y", true}},
      // Each bracket a field of its own.
      {"deb [ signed-by=/k.asc ] " + kURL + " bookworm main", {"/k.asc", kURL, "bookworm", true}},
      {"deb [ arch=amd64 signed-by=/k.asc] U S", {"/k.asc", "U", "S", true}},
      {"deb [arch=amd64 signed-by=/a signed-by=/b] U S c", {"/b", "U", "S", true}},
      {"deb [signed-by=/a=b] U S", {"/a=b", "U", "S", true}},
      {"deb [trusted=yes] U S", {"", "U", "S", true}},
      {"deb [Signed-By=/k] U S", {"", "U", "S", true}},
      {"deb [] U S", {"", "U", "S", true}},
      // No closing bracket: the opening field alone holds the options.
      {"deb [signed-by=/a U S main", {"/a", "U", "S", true}},
      // Surrounding white space, tabs and a carriage return.
      {"  deb\tU\t\tS  main\r", {"", "U", "S", true}},
      {"\xc2\xa0"
       "deb U\xe2\x80\x83S\r",
       {"", "U", "S", true}},
      // Not entries.
      {"deb [arch=amd64] " + kURL, {}},
      {"deb [signed-by=/k] " + kURL, {}},
      {"deb [signed-by=/k]", {}},
      {"deb " + kURL, {}},
      {"deb", {}},
      {"", {}},
      {"#deb " + kURL + " bookworm", {}},
      {"# deb " + kURL + " bookworm", {}},
      {"deb-src " + kURL + " bookworm main", {}},
      {"DEB " + kURL + " bookworm main", {}},
      {"debian " + kURL + " bookworm main", {}},
      {"Types: deb", {}},
      {"URIs: " + kURL, {}},
  };
  // Each field is checked on its own, so a failure shows which part of the parse went wrong.
  for (const auto& tc : cases) {
    const DebLine got = parseDebLine(tc.line);
    EXPECT_EQ(got.IsEntry, tc.want.IsEntry) << tc.line;
    EXPECT_EQ(got.SignedBy, tc.want.SignedBy) << tc.line;
    EXPECT_EQ(got.URI, tc.want.URI) << tc.line;
    EXPECT_EQ(got.Suite, tc.want.Suite) << tc.line;
  }
}

class DetectConflictTest : public ::testing::Test {
 protected:
  TempDir dir_;
  // The file shares its name with the agent's list, so writing it exercises the skip of the own
  // list.
  std::string own_ = dir_.path() + "/varnoarch.list";

  AptConflict scan() const { return DetectConflict(dir_.path(), own_, kOwnKeyring); }
  // An empty opts adds no extra space: entry("") is "deb <URL> bookworm main\n".
  static std::string entry(const std::string& opts, const std::string& suite = "bookworm") {
    return "deb " + opts + (opts.empty() ? "" : " ") + kURL + " " + suite + " main\n";
  }
};

void expectNone(const AptConflict& c) {
  EXPECT_FALSE(c.Found);
  EXPECT_EQ(c.Path, "");
  EXPECT_EQ(c.Keyring, "");
}

TEST_F(DetectConflictTest, OwnKeyringIsNoConflictAndOwnListIsNeverRead) {
  dir_.write("mirror.list", entry("[signed-by=" + kOwnKeyring + "]"));
  // The own list holds a conflicting entry and a bare one, yet nothing is found, which shows it is
  // skipped.
  dir_.write("varnoarch.list", entry("[signed-by=/other.asc]") + entry(""));
  expectNone(scan());
}

TEST_F(DetectConflictTest, AnotherKeyringOrNoneConflicts) {
  const std::string path =
      dir_.write("old.list", "# managed by hand\n\n" + entry("[arch=amd64 signed-by=/etc/k.gpg]"));
  auto c = scan();
  EXPECT_TRUE(c.Found);
  EXPECT_EQ(c.Path, path);
  EXPECT_EQ(c.Keyring, "/etc/k.gpg");

  TempDir other;
  // An entry without signed-by conflicts and reports an empty keyring.
  const std::string bare = other.write("bare.list", entry(""));
  c = DetectConflict(other.path(), own_, kOwnKeyring);
  EXPECT_TRUE(c.Found);
  EXPECT_EQ(c.Path, bare);
  EXPECT_EQ(c.Keyring, "");
}

TEST_F(DetectConflictTest, BracketsAsOwnFieldsAreRead) {
  dir_.write("x.list", entry("[ signed-by=/spaced.asc ]"));
  auto c = scan();
  EXPECT_TRUE(c.Found);
  EXPECT_EQ(c.Keyring, "/spaced.asc");
}

TEST_F(DetectConflictTest, FirstFileInByteOrderAndFirstLineWin) {
  dir_.write("b.list", entry("[signed-by=/b.asc]"));
  // a.list sorts before b.list. Within a.list the first entry wins over the bare entry after it.
  const std::string a = dir_.write("a.list", entry("[signed-by=/a1.asc]") + entry(""));
  auto c = scan();
  EXPECT_EQ(c.Path, a);
  EXPECT_EQ(c.Keyring, "/a1.asc");

  // Capitals sort before small letters, dot names before both; ".list" alone is a candidate.
  dir_.write("Z.list", entry("[signed-by=/z.asc]"));
  EXPECT_EQ(scan().Path, dir_.path() + "/Z.list");
  dir_.write(".list", entry("[signed-by=/dot.asc]"));
  EXPECT_EQ(scan().Keyring, "/dot.asc");
}

TEST_F(DetectConflictTest, WindowsLineEndsAreRead) {
  // Each line keeps a carriage return after splitting on line feeds, and the entry is still read.
  dir_.write("crlf.list", "# comment\r\n" + std::string("deb ") + kURL + " bookworm main\r\n");
  auto c = scan();
  EXPECT_TRUE(c.Found);
  EXPECT_EQ(c.Path, dir_.path() + "/crlf.list");
  EXPECT_EQ(c.Keyring, "");
}

TEST_F(DetectConflictTest, OtherSuitesAddressesAndNonEntriesDoNotConflict) {
  // The lines cover another suite, "Bookworm" in capitals, a URI with a trailing slash, the same
  // address over http, and a commented entry. They also cover deb-src, an entry missing its suite,
  // and another repository's URI: none of these conflicts.
  dir_.write("other.list",
             entry("", "bullseye") + entry("", "Bookworm") + "deb " + kURL + "/ bookworm main\n" +
                 "deb http://pkg.varno.internal/api/packages/varno/debian bookworm main\n" + "# " +
                 entry("") + "deb-src " + kURL + " bookworm main\n" + "deb [signed-by=/k] " + kURL +
                 "\n" + "deb https://deb.debian.org/debian bookworm main\n");
  expectNone(scan());
}

TEST_F(DetectConflictTest, OnlyListFilesDirectlyInTheDirectoryAreScanned) {
  // A .sources file, names with a suffix after ".list", a nested directory's file and a bare
  // "list" are all outside the "*.list" names read directly from the directory.
  dir_.write("varno.sources", "Types: deb\nURIs: " + kURL + "\nSuites: bookworm\n");
  dir_.write("old.list.save", entry(""));
  dir_.write("old.list.bak", entry(""));
  dir_.write("sub/nested.list", entry(""));
  dir_.write("list", entry(""));
  expectNone(scan());
}

TEST_F(DetectConflictTest, UnreadableCandidatesAreSkipped) {
  // The directory named a-dir.list sorts first but cannot be read as a file, so z.list is
  // reported.
  std::filesystem::create_directories(dir_.path() + "/a-dir.list");
  const std::string later = dir_.write("z.list", entry("[signed-by=/z.asc]"));
  EXPECT_EQ(scan().Path, later);

  ::chmod(dir_.path().c_str(), 0755);
  ::chmod(dir_.write("m-secret.list", entry("[signed-by=/m.asc]")).c_str(), 0600);
  ::chmod(later.c_str(), 0644);
  // m-secret.list sorts before z.list but is mode 0600. The scan run through runUnprivileged is
  // expected to pass over it and still report z.list.
  EXPECT_TRUE(testing::runUnprivileged([&] { return scan().Path == later; }));
}

TEST_F(DetectConflictTest, MissingOrUnlistableDirectoryFindsNothing) {
  // A missing directory, and a regular file given as the directory, both yield no conflict.
  expectNone(DetectConflict(dir_.path() + "/missing", own_, kOwnKeyring));
  expectNone(DetectConflict(dir_.write("file.list", entry("")), own_, kOwnKeyring));
}

TEST_F(DetectConflictTest, OwnListIsComparedAsAPath) {
  // A different spelling of the same directory still names the agent's own file.
  const std::string conflicting = entry("[signed-by=/x.asc]");
  dir_.write("varnoarch.list", conflicting);
  // The trailing slash changes the directory string passed in, yet the own list is still skipped.
  expectNone(DetectConflict(dir_.path() + "/", own_, kOwnKeyring));
}

}  // namespace
}  // namespace varno::repo
