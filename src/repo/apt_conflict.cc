/*
 * Scans an apt sources directory for a one-line deb entry that names the agent's repository URI
 * and suite but is signed by a different keyring. DetectConflict lists the directory's "*.list"
 * names in sorted order and reads each file except the agent's own. It splits each file into lines
 * and hands every line to parseDebLine, returning at the first conflicting entry. fields splits on
 * any Unicode white space and serves both the line and the bracketed options.
 */
#include "repo/apt_conflict.h"

#include <dirent.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "base/file.h"
#include "base/fleet.h"
#include "base/path.h"
#include "base/text.h"

namespace varno::repo {

namespace {

// Splits at runs of Unicode white space, dropping empty pieces.
std::vector<std::string_view> fields(std::string_view s) {
  std::vector<std::string_view> out;
  // start is the byte offset where the current field began, or npos between fields.
  size_t start = std::string_view::npos;
  for (size_t i = 0; i < s.size();) {
    size_t len = 1;
    // decodeUtf8 sets len to the bytes it consumed, so a multi-byte space such as a no-break space
    // ends a field like an ASCII space.
    const char32_t c = base::decodeUtf8(s, i, len);
    const bool space = base::isUnicodeSpace(c);
    if (space && start != std::string_view::npos) {
      out.push_back(s.substr(start, i - start));
      start = std::string_view::npos;
    } else if (!space && start == std::string_view::npos) {
      start = i;
    }
    i += len;
  }
  if (start != std::string_view::npos) out.push_back(s.substr(start));
  return out;
}

// The names in `dir` matching "*.list", in ascending byte order; none when it cannot be read.
std::vector<std::string> listFiles(const std::string& dir) {
  std::vector<std::string> names;
  // The deleter closes the directory on every return path.
  std::unique_ptr<DIR, int (*)(DIR*)> d(::opendir(dir.c_str()), ::closedir);
  if (!d) return names;
  while (const dirent* e = ::readdir(d.get())) {
    std::string_view name = e->d_name;
    // Any name ending in ".list" is kept here, whatever kind of entry it is. Files that then fail
    // to read are skipped by the caller.
    if (name.ends_with(".list")) names.emplace_back(name);
  }
  // std::string compares bytes, so ".list" sorts before "Z.list", which sorts before "a.list".
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

DebLine parseDebLine(std::string_view line) {
  const std::string trimmed = base::trim(line);
  // The prefix test is case-sensitive and needs a space or tab after "deb". This rejects
  // "deb-src", "debian", "DEB" and commented lines.
  if (!trimmed.starts_with("deb ") && !trimmed.starts_with("deb\t")) return {};
  const auto all = fields(trimmed);
  if (all.size() < 3) return {};

  std::vector<std::string_view> rest(all.begin() + 1, all.end());
  std::string keyring;
  // An options block begins with a field starting "[". It ends at the first field ending "]", so
  // "[ signed-by=/k ]" spans three fields and close becomes 2.
  if (rest.front().starts_with("[")) {
    size_t close = 0;
    while (close < rest.size() && !rest[close].ends_with("]")) ++close;
    // With no closing field, only the opening field is taken as options. "[signed-by=/a U S main"
    // thus keeps U and S.
    if (close == rest.size()) close = 0;

    // The option fields are rejoined with single spaces, one bracket is stripped from each end,
    // and the rest is split again.
    std::string opts;
    for (size_t i = 0; i <= close; ++i) {
      if (i > 0) opts += ' ';
      opts += rest[i];
    }
    std::string_view inner = opts;
    if (inner.starts_with("[")) inner.remove_prefix(1);
    if (inner.ends_with("]")) inner.remove_suffix(1);
    for (std::string_view word : fields(inner)) {
      const size_t eq = word.find('=');
      if (eq == std::string_view::npos) continue;
      // The key must match exactly in case. A later signed-by replaces an earlier one, and only
      // the first '=' splits, so "signed-by=/a=b" yields "/a=b".
      if (word.substr(0, eq) == "signed-by") keyring = word.substr(eq + 1);
    }
    rest.erase(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(close + 1));
  }
  // After "deb" and any options, a URI and a suite must remain. Components after the suite are
  // ignored.
  if (rest.size() < 2) return {};
  return DebLine{keyring, std::string(rest[0]), std::string(rest[1]), true};
}

AptConflict DetectConflict(const std::string& dir, const std::string& ownList,
                           const std::string& ownKeyring) {
  for (const auto& name : listFiles(dir)) {
    const std::string path = base::joinPath(dir, name);
    // The own list is matched as the joined path string, not by name alone.
    if (path == ownList) continue;
    auto content = base::readFile(path);
    // An unreadable file counts as having no entries.
    if (!content) continue;
    // Splitting on line feeds leaves any carriage return at the end of a line for the parse to
    // absorb.
    for (const auto& line : base::split(*content, '\n')) {
      const DebLine entry = parseDebLine(line);
      // URI and suite must match exactly, so a trailing slash, another scheme or "Bookworm" is no
      // match. An entry without signed-by has an empty SignedBy and conflicts unless ownKeyring is
      // empty too.
      if (entry.IsEntry && entry.URI == base::kAptRepoURL && entry.Suite == kAgentAptSuite &&
          entry.SignedBy != ownKeyring) {
        // Files are in sorted order and lines in file order, so the first such entry found is
        // reported.
        return AptConflict{path, entry.SignedBy, true};
      }
    }
  }
  return {};
}

}  // namespace varno::repo
