// A machine with some clipboard tools installed under /opt/fake/bin, some of them failing, and
// standard output a terminal or not: the clipboard component's three replaceable operations
// swapped for the object's life, each call recorded (`escapes`: the texts the escape carried).
#pragma once

#include <cerrno>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "clipboard/clipboard.h"
#include "scoped_override.h"

namespace varno::testing {

class FakeTools {
 public:
  struct Run {
    std::string path;
    std::vector<std::string> args;
    std::string text;
    bool operator==(const Run&) const = default;
  };

  std::set<std::string> installed;
  std::set<std::string> failing;
  // Whether standard output is a terminal that takes the escape.
  bool terminal = true;
  std::vector<std::string> lookups;
  std::vector<Run> runs;
  std::vector<std::string> escapes;

  FakeTools()
      : look_(clipboard::lookPath,
              [this](const std::string& name) -> base::Result<std::string> {
                lookups.push_back(name);
                if (!installed.contains(name)) return base::fail("not found", ENOENT);
                return "/opt/fake/bin/" + name;
              }),
        run_(clipboard::runTool,
             [this](const std::string& path, const std::vector<std::string>& args,
                    const std::string& text) -> std::optional<base::Error> {
               runs.push_back({path, args, text});
               if (failing.contains(nameOf(path))) return base::Error{"exit status 1"};
               return std::nullopt;
             }),
        osc_(clipboard::osc52Copy, [this](const std::string& text) {
          if (!terminal) return false;
          escapes.push_back(text);
          return true;
        }) {}

  // The tools run, by name, in order.
  std::vector<std::string> ranNames() const {
    std::vector<std::string> names;
    for (const auto& r : runs) names.push_back(nameOf(r.path));
    return names;
  }

 private:
  static std::string nameOf(const std::string& path) { return path.substr(path.rfind('/') + 1); }

  ScopedOverride<clipboard::LookPathFn> look_;
  ScopedOverride<clipboard::RunToolFn> run_;
  ScopedOverride<clipboard::Osc52CopyFn> osc_;
};

}  // namespace varno::testing
