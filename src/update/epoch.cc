/*
 * Reads the update-epoch file in the state directory, where a missing file or text that trims to
 * nothing gives 0 and other read errors pass through unchanged. The remaining text goes to
 * parseInt64, which must use all of it. managedPackages builds its set once, as a function-local
 * static.
 */
#include "update/epoch.h"

#include <charconv>

#include "base/file.h"
#include "base/path.h"
#include "base/text.h"

namespace varno::update {

namespace {

// Base-10 signed 64-bit: an optional sign, then digits and nothing else.
base::Result<std::int64_t> parseInt64(std::string_view text) {
  auto bad = [&](const char* why) {
    return base::fail("update: update-epoch: " + std::string(why) + " " + base::quoteLiteral(text));
  };
  std::string_view digits = text;
  // from_chars takes a leading '-' but not a '+'; "+-1" must still be refused.
  if (!digits.empty() && digits.front() == '+') {
    // With the plus gone, "+-1" would reach from_chars as "-1" and be accepted, so a minus right
    // after it is refused here.
    digits.remove_prefix(1);
    if (!digits.empty() && digits.front() == '-') return bad("invalid number");
  }
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, 10);
  if (ec == std::errc::result_out_of_range) return bad("number out of range");
  // The end check refuses partial parses: "0x10" stops at the x and "1 2" stops at the blank.
  if (ec != std::errc() || end != digits.data() + digits.size()) return bad("invalid number");
  return value;
}

}  // namespace

base::Result<std::int64_t> LoadEpoch(const std::string& stateDir) {
  auto content = base::readFile(base::joinPath(stateDir, "update-epoch"));
  if (!content) {
    if (content.error().notFound()) return 0;
    return std::unexpected(content.error());
  }
  const std::string text = base::trim(*content);
  if (text.empty()) return 0;
  return parseInt64(text);
}

// std::less<> lets contains take a char pointer or string_view without building a std::string.
const std::set<std::string, std::less<>>& managedPackages() {
  static const std::set<std::string, std::less<>> names{"varno", "varno-agentd", "varno-updater",
                                                        "nebula", "nebula-cert"};
  return names;
}

}  // namespace varno::update
