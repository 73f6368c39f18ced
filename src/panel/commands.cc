#include "panel/commands.h"

#include <cstdint>
#include <cstdio>

#include "base/process.h"
#include "base/text.h"
#include "panel/actions.h"
#include "panel/panel.h"

namespace varno::panel {

namespace {
constexpr std::string_view kConfigSet = "/usr/bin/varno config set ";
constexpr std::string_view kRestart = " && systemctl restart varno-agentd";
// At this width and above the status view lays its sections out in two columns.
constexpr int64_t kWideFrom = 640;

template <class... Args>
using Fn = std::function<void(Args...)>;
}  // namespace

std::optional<std::string> applyScript(std::string_view lines) {
  std::string words;
  for (const std::string& line : base::split(lines, '\n')) {
    std::string t = base::trim(line);
    if (t.empty()) continue;
    if (!words.empty()) words += ' ';
    words += base::shq(t);
  }
  if (words.empty()) return std::nullopt;
  return std::string(kConfigSet) + words + std::string(kRestart);
}

std::string consentScript(std::string_view level) {
  return std::string(kConfigSet) + base::shq("telemetry.level=" + std::string(level)) +
         std::string(kRestart);
}

void Panel::registerCommands() {
  auto reg = [](std::optional<base::Error> err) {
    if (!err) return;
    std::string line = "register: " + err->message + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
  };

  reg(ir->addCommand("varno::resized", Fn<int64_t>([this](int64_t width) {
                       if (setWide(width >= kWideFrom)) {
                         gridSections();
                         rewrap();
                       }
                     })));
  reg(ir->addCommand("varno::copy",
                     Fn<std::string, std::string>([this](std::string value, std::string label) {
                       copyText(value, "Copied " + label);
                     })));
  reg(ir->addCommand("varno::view", Fn<std::string>([this](std::string name) {
                       setView(name);
                       build();
                     })));
  reg(ir->addCommand("varno::open", Fn<std::string>([](std::string address) {
                       // Nothing is shown when it cannot start; the desktop's opener reports its
                       // own failures.
                       (void)base::startDetached({"xdg-open", address});
                     })));
  reg(ir->addCommand("varno::action", Fn<int64_t>([this](int64_t index) {
                       // Resolved against the problems of the view on screen, never a report stored
                       // after it was drawn, so a click always runs the fix of the box the user
                       // clicked.
                       std::vector<status::Problem> problems = drawnProblems();
                       if (index >= 0 && static_cast<uint64_t>(index) < problems.size()) {
                         runProblem(problems[static_cast<size_t>(index)]);
                       }
                     })));
  reg(ir->addCommand("varno::rotate", Fn<>([this]() {
                       runPrivileged("Rotating certificates\u2026", "Certificates rotated",
                                     "/usr/bin/varno rotate");
                     })));
  reg(ir->addCommand("varno::join",
                     Fn<std::string, std::string>([this](std::string token, std::string role) {
                       join(base::trim(token), role);
                     })));
  reg(ir->addCommand("varno::apply", Fn<std::string>([this](std::string lines) {
                       if (auto script = applyScript(lines)) {
                         runPrivileged("Applying settings\u2026",
                                       "Settings applied and agent restarted", *script);
                       }
                     })));
  reg(ir->addCommand("varno::consent", Fn<std::string>([this](std::string level) {
                       runPrivileged("Applying telemetry level\u2026",
                                     "Telemetry level set to " + level, consentScript(level));
                     })));
  reg(ir->addCommand("varno::diagnostics", Fn<>([this]() {
                       setStatusBar("Collecting\u2026");
                       (void)startWorker([this] { fillDiagnostics(); });
                     })));
}

}  // namespace varno::panel
