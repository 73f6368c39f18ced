#include "clipboard/clipboard.h"

#include <openssl/evp.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "base/file.h"
#include "base/process.h"

namespace varno::clipboard {

namespace {

constexpr std::string_view kHead = "\x1b]52;c;";  // OSC 52, selection c (the clipboard)
constexpr std::string_view kBel = "\x07";
constexpr std::string_view kDcsOpen = "\x1bP";
constexpr std::string_view kStringTerminator = "\x1b\\";
// screen passes a device control string of limited length through to its terminal.
constexpr size_t kScreenPiece = 76;

std::string base64(std::string_view data) {
  // EVP_EncodeBlock takes an int length: feed it whole 3-byte groups in bounded chunks so
  // that even a huge text encodes as one padded line.
  constexpr size_t kChunk = 3 * 1024 * 1024;
  size_t total = (data.size() + 2) / 3 * 4;
  std::string out(total + 1, '\0');  // room for the NUL the encoder always adds
  size_t put = 0;
  for (size_t at = 0; at < data.size(); at += kChunk) {
    size_t n = std::min(kChunk, data.size() - at);
    put += static_cast<size_t>(EVP_EncodeBlock(
        reinterpret_cast<unsigned char*>(out.data() + put),
        reinterpret_cast<const unsigned char*>(data.data() + at), static_cast<int>(n)));
  }
  out.resize(put);
  return out;
}

std::optional<base::Error> runToolDefault(const std::string& path,
                                          const std::vector<std::string>& args,
                                          const std::string& text) {
  std::vector<std::string> argv;
  argv.reserve(args.size() + 1);
  argv.push_back(path);
  argv.insert(argv.end(), args.begin(), args.end());
  return base::runStatus(argv, text, kToolBound);
}

// Only a terminal can take the escape: anywhere else (a desktop session's log, a pipe) the
// text would be written into the file instead of reaching any clipboard. A terminal that does not
// take it in time (stopped with Ctrl-S, or no longer read) counts as none.
bool osc52CopyDefault(const std::string& text) {
  if (!isatty(STDOUT_FILENO)) return false;
  const char* term = std::getenv("TERM");
  // Whatever stdio holds goes out first.
  std::fflush(stdout);
  return base::writeWithin(STDOUT_FILENO, osc52Escape(text, term ? term : ""), kEscapeBound);
}

}  // namespace

const std::vector<std::vector<std::string>> clipboardTools = {
    {"wl-copy"},
    {"xclip", "-selection", "clipboard"},
    {"xsel", "--clipboard", "--input"},
    {"pbcopy"},
    {"clip"},
};

LookPathFn lookPath = [](const std::string& name) { return base::lookPath(name); };
RunToolFn runTool = runToolDefault;
Osc52CopyFn osc52Copy = osc52CopyDefault;

bool Available() {
  for (const auto& tool : clipboardTools) {
    if (lookPath(tool.front())) return true;
  }
  return false;
}

std::optional<std::string> Copy(const std::string& text) {
  for (const auto& tool : clipboardTools) {
    auto path = lookPath(tool.front());
    if (!path) continue;
    std::vector<std::string> args(tool.begin() + 1, tool.end());
    // Reported by the name in the list, not the path it was found at.
    if (!runTool(*path, args, text)) return tool.front();
  }
  if (!osc52Copy(text)) return std::nullopt;
  return std::string(kOsc52);
}

std::string osc52Escape(std::string_view text, std::string_view term) {
  std::string encoded = base64(text);
  std::string out;
  if (!term.starts_with("screen")) {
    out.reserve(kHead.size() + encoded.size() + kBel.size());
    out.append(kHead).append(encoded).append(kBel);
    return out;
  }
  out.append(kDcsOpen).append(kHead);
  for (size_t at = 0; at < encoded.size(); at += kScreenPiece) {
    if (at > 0) out.append(kStringTerminator).append(kDcsOpen);
    out.append(encoded, at, kScreenPiece);
  }
  out.append(kBel).append(kStringTerminator);
  return out;
}

}  // namespace varno::clipboard
