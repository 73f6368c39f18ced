// Apt source lists: the conflict scan over one list file, and its line reader on each line.
#include <string>

#include "base/text.h"
#include "fuzz_support.h"
#include "repo/apt_conflict.h"
#include "support.h"

using namespace varno;

// The input is written as one list file into a directory made once per process, so each run writes
// the same file name again.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const testing::TempDir dir;
  const std::string content = fuzz::text(data, size);
  const std::string path = dir.write("sources.list", content);

  // Every line goes through parseDebLine on its own, comment and blank lines included, not only
  // the lines that look like entries.
  for (const std::string& line : base::split(content, '\n')) {
    const repo::DebLine entry = repo::parseDebLine(line);
    fuzz::require(entry.IsEntry
                      ? !entry.URI.empty() && !entry.Suite.empty()
                      : entry.URI.empty() && entry.Suite.empty() && entry.SignedBy.empty(),
                  "an entry has a URI and a suite; a non-entry has nothing");
  }

  // The second argument names a file in the same directory that is never written, so sources.list
  // is the only file the scan can report.
  const repo::AptConflict conflict = repo::DetectConflict(
      dir.path(), dir.path() + "/varnoarch.list", std::string(repo::kAgentAptKeyring));
  fuzz::require(!conflict.Found || conflict.Path == path, "a conflict names the list file");
  fuzz::require(conflict.Found || (conflict.Path.empty() && conflict.Keyring.empty()),
                "no conflict names nothing");

  // The conflict's path and keyring, whatever bytes they hold, go into a report so that diagnosis
  // and JSON writing see them.
  status::StatusReport report;
  report.Enrolled = true;
  report.Repos.AptConflictPath = conflict.Path;
  report.Repos.AptConflictKeyring = conflict.Keyring;
  fuzz::finishReport(report);
  return 0;
}
