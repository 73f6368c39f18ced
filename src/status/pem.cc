#include "status/pem.h"

#include <cstdint>
#include <vector>

namespace varno::status {

namespace {

constexpr std::string_view kBegin = "-----BEGIN ";
constexpr std::string_view kEnd = "-----END ";
constexpr std::string_view kDashes = "-----";

// The lines of `text` without their line ends; blanks, tabs and carriage returns at a line's
// end go too, so that boundary lines compare alike whatever wrote them.
std::vector<std::string_view> linesOf(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t eol = text.find('\n', start);
    if (eol == std::string_view::npos) eol = text.size();
    std::string_view line = text.substr(start, eol - start);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r'))
      line.remove_suffix(1);
    lines.push_back(line);
    start = eol + 1;
  }
  return lines;
}

// The label of a boundary line such as "-----BEGIN CERTIFICATE-----", when it is one.
std::optional<std::string_view> boundaryLabel(std::string_view line, std::string_view opener) {
  if (!line.starts_with(opener) || line.size() < opener.size() + kDashes.size() ||
      !line.ends_with(kDashes))
    return std::nullopt;
  return line.substr(opener.size(), line.size() - opener.size() - kDashes.size());
}

int base64Digit(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Standard Base64 with its "=" padding; white space is skipped, anything else outside the
// alphabet, a missing pad or data after a pad makes it fail.
std::optional<std::string> decodeBase64(std::string_view text) {
  std::string digits;
  for (char c : text) {
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') digits.push_back(c);
  }
  if (digits.size() % 4 != 0) return std::nullopt;
  std::string out;
  out.reserve(digits.size() / 4 * 3);
  for (size_t i = 0; i < digits.size(); i += 4) {
    const bool last = i + 4 == digits.size();
    uint32_t bits = 0;
    int pads = 0;
    for (size_t k = 0; k < 4; ++k) {
      const char c = digits[i + k];
      if (c == '=' && last && k >= 2) {
        ++pads;
        bits <<= 6;
        continue;
      }
      const int d = base64Digit(c);
      if (d < 0 || pads > 0) return std::nullopt;
      bits = bits << 6 | static_cast<uint32_t>(d);
    }
    out.push_back(static_cast<char>(bits >> 16));
    if (pads < 2) out.push_back(static_cast<char>(bits >> 8 & 0xFF));
    if (pads < 1) out.push_back(static_cast<char>(bits & 0xFF));
  }
  return out;
}

// The block opened by lines[open], when it is well-formed.
std::optional<std::string> blockAt(const std::vector<std::string_view>& lines, size_t open) {
  const auto label = boundaryLabel(lines[open], kBegin);
  if (!label) return std::nullopt;
  size_t i = open + 1;
  while (i < lines.size() && !lines[i].starts_with(kDashes) &&
         lines[i].find(':') != std::string_view::npos)
    ++i;  // "name: value" headers
  std::string base64;
  for (; i < lines.size(); ++i) {
    if (lines[i].starts_with(kEnd)) {
      if (boundaryLabel(lines[i], kEnd) != label) return std::nullopt;
      return decodeBase64(base64);
    }
    // Another boundary inside the data: this block is cut short.
    if (lines[i].starts_with(kDashes)) return std::nullopt;
    base64 += lines[i];
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> firstPEMBlock(std::string_view text) {
  const auto lines = linesOf(text);
  for (size_t i = 0; i < lines.size(); ++i) {
    if (!lines[i].starts_with(kBegin)) continue;
    if (auto block = blockAt(lines, i)) return block;
  }
  return std::nullopt;
}

}  // namespace varno::status
