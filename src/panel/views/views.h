// Helpers of the join, consent, settings and diagnostics views that other views and the
// tests reach directly.
#pragma once

#include <chrono>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/config.h"

namespace varno::panel {

// The agent's configuration file as the consent and settings views read it at every build.
// A replaceable value for tests; nothing in the program changes it.
std::string& configPath();

// The agent's command-line tool that the diagnostics collection runs as "<tool> doctor".
// A replaceable value for tests; nothing in the program changes it.
std::string& varnoToolPath();

// The longest each program of the diagnostics collection may run before it is ended (a minute).
// A replaceable value for tests; nothing in the program changes it.
std::chrono::seconds& diagnosticsBound();

// Script pieces that several views write alike. Captions, texts and commands are Tcl words
// as they stand in the script: fixed words, braced or passed through q by the caller.

// A Section.TLabelframe `path` captioned `caption`, packed across the width with `padTop`
// pixels above it.
void sectionFrame(std::string& s, std::string_view path, std::string_view caption, int padTop);

// One button of a form's button row: `.root.a.<name>` running the braced `command`.
struct rowButton {
  std::string_view name;
  std::string_view text;
  std::string_view command;
};

// The button row `.root.a` at the foot of a form. The buttons are created in the order given
// and packed against the right edge in the reverse order, so they read left to right as given.
void buttonRow(std::string& s, std::initializer_list<rowButton> buttons);

// The text itself when it is not empty, else the fallback (no trimming).
std::string orStr(std::string_view text, std::string_view fallback);

// "true" or "false".
std::string boolStr(bool flag);

// Simple (one code point to one code point) Unicode lower case of UTF-8 text, from the embedded
// Tcl's case tables and, beyond the Basic Multilingual Plane where those end, a short list of
// our own. Code points without one, and every byte that is not valid UTF-8, are kept as they
// stand.
std::string lowerUnicode(std::string_view text);

// The join view's host-name preview: the host name, "  →  ", the host name in lower case,
// a dot and the fleet's DNS domain.
std::string hostPreview(std::string_view hostname);

// The join view's role and token as a view opened anew shows them: laptop and no token. A
// rebuild of the view on screen leaves both as the user gave them.
extern const std::string_view joinDefaults;

// One setting of the settings form.
struct settingsItem {
  std::string key;
  std::string label;
  std::string kind;  // "bool", "choice", anything else: a free-text field
  std::string hint;
  std::vector<std::string> choices;
};

struct settingsGroup {
  std::string title;
  std::vector<settingsItem> items;
};

// The five groups of the form, in screen order.
const std::vector<settingsGroup>& settingsGroups();

// The value of each setting shown in the form: built-in values without a record, effective
// values with one. A key without an entry counts as the empty text.
std::map<std::string, std::string> currentSettings(const std::optional<config::Config>& record);

// The Tcl variable of a setting: "::cfg_" and the key with every "." as "_".
std::string settingsVar(std::string_view key);

// The form's label of the setting `key`; the key itself when the form has no such setting.
std::string settingName(std::string_view key);

// Whether a setting's value holds a line break (a line feed or a carriage return).
bool hasLineBreak(std::string_view value);

// The diagnostics text from the tool's and the journal's combined outputs.
std::string diagnosticsText(std::string_view doctor, std::string_view journal);

// What one program of the collection leaves in the diagnostics text: its output, and when it
// ran past `bound` and was ended, a line of its own that says so, naming it as `name`.
std::string collectedPart(std::string_view output, bool endedAtBound, std::string_view name,
                          std::chrono::seconds bound);

// "Collected HH:MM:SS. Nothing here needs root." for a local wall-clock time.
std::string collectedText(int hour, int minute, int second);

}  // namespace varno::panel
