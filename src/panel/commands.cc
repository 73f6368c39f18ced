#include "panel/commands.h"

#include <cstdint>
#include <set>

#include "base/file.h"
#include "base/process.h"
#include "base/text.h"
#include "panel/actions.h"
#include "panel/panel.h"
#include "panel/views/views.h"

namespace varno::panel {

namespace {
constexpr std::string_view kConfigSet = "/usr/bin/varno config set ";
constexpr std::string_view kRestart = " && systemctl restart varno-agentd";
// At this width and above the status view lays its sections out in two columns.
constexpr int64_t kWideFrom = 640;

template <class... Args>
using Fn = std::function<void(Args...)>;
}  // namespace

ApplyPlan applyPlan(const std::vector<std::string>& settings,
                    const std::vector<std::string>& unchanged,
                    const std::vector<std::string>& filled) {
  // The only trim a value from the form gets (the form hands values as they stand), and the
  // one the view gave the values it was built with: a value the user never touched compares
  // equal to its built one, and what counts as blank is decided once.
  auto normalised = [](std::string_view setting) {
    const size_t eq = setting.find('=');
    if (eq == std::string_view::npos) return base::trim(setting);
    return base::trim(setting.substr(0, eq)) + "=" + base::trim(setting.substr(eq + 1));
  };
  std::set<std::string> kept;
  for (const std::string& u : unchanged) kept.insert(normalised(u));
  const std::set<std::string> wasFilled(filled.begin(), filled.end());

  std::string words;
  bool leftOut = false;
  for (const std::string& setting : settings) {
    const std::string t = normalised(setting);
    const size_t eq = t.find('=');
    const std::string key = t.substr(0, eq);
    if (eq == std::string::npos ? t.empty() : eq + 1 == t.size()) {
      // "config set" cannot remove a setting: left out, an emptied one would keep its old
      // value while the panel reported the settings applied.
      if (wasFilled.contains(key)) {
        return {std::nullopt, "Nothing applied: " + settingName(key) + " can't be emptied here"};
      }
      continue;
    }
    if (kept.contains(t)) {
      leftOut = true;
      continue;
    }
    if (hasLineBreak(t)) {
      return {std::nullopt, "Nothing applied: " + settingName(key) + " contains a line break"};
    }
    if (!words.empty()) words += ' ';
    words += base::shq(t);
  }
  if (words.empty())
    return {std::nullopt, leftOut ? "Nothing to apply: no setting was changed" : ""};
  return {std::string(kConfigSet) + words + std::string(kRestart), ""};
}

std::string consentScript(std::string_view level) {
  return std::string(kConfigSet) + base::shq("telemetry.level=" + std::string(level)) +
         std::string(kRestart);
}

void Panel::registerCommands() {
  auto reg = [](std::optional<base::Error> err) {
    if (!err) return;
    base::writeStderr("register: " + err->message + "\n");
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
  reg(ir->addCommand(
      "varno::apply",
      Fn<std::vector<std::string>, std::vector<std::string>, std::vector<std::string>>(
          [this](std::vector<std::string> settings, std::vector<std::string> unchanged,
                 std::vector<std::string> filled) {
            ApplyPlan plan = applyPlan(settings, unchanged, filled);
            if (plan.script) {
              runPrivileged("Applying settings\u2026", "Settings applied and agent restarted",
                            *plan.script);
            } else if (!plan.note.empty()) {
              setStatusBar(plan.note);
            }
          })));
  reg(ir->addCommand("varno::consent", Fn<std::string>([this](std::string level) {
                       runPrivileged("Applying telemetry level\u2026",
                                     "Telemetry level set to " + level, consentScript(level));
                     })));
  reg(ir->addCommand("varno::diagnostics", Fn<>([this]() {
                       setStatusBar("Collecting\u2026");
                       startDiagnostics();
                     })));
}

}  // namespace varno::panel
