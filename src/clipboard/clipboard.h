// Copying a text to the desktop clipboard: the first command-line clipboard tool that is
// installed and works, else the terminal's OSC 52 escape when standard output is a terminal.
// Tk's own clipboard is not used: it loses the text when the window goes away.
//
// Everything here runs synchronously on the caller's thread and keeps no state.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace varno::clipboard {

// The tools in the order they are tried. The first word is the program's name, looked up on
// PATH, and also the method name reported; the rest are its arguments. The text always goes
// to the tool's standard input.
extern const std::vector<std::vector<std::string>> clipboardTools;

// Method name reported when the text went out as the terminal escape.
inline constexpr std::string_view kOsc52 = "osc52";

// The longest the caller waits for one tool.
inline constexpr std::chrono::seconds kToolBound{3};

// The longest the caller waits for the terminal to take the escape.
inline constexpr std::chrono::seconds kEscapeBound{2};

// ---- replaceable operations (plain values read without a lock; tests swap them for a scope)

// Program name to the path of an executable file found on PATH, or an error.
using LookPathFn = std::function<base::Result<std::string>(const std::string& name)>;
// Runs the program at `path` with `args` (no shell), `text` on its standard input, its
// output discarded, and waits for it, kToolBound at most: one that has not ended by then is
// killed with all it started. An error unless it exited with status 0 in time. What a tool that
// ended in time left running (the process that serves the clipboard) runs on.
using RunToolFn = std::function<std::optional<base::Error>(
    const std::string& path, const std::vector<std::string>& args, const std::string& text)>;
// Writes the OSC 52 escape for `text` to standard output (TERM read at the call) when that is
// a terminal; false, and nothing written, when it is not, and false too when the terminal has not
// taken all of it within kEscapeBound (the rest is given up).
using Osc52CopyFn = std::function<bool(const std::string& text)>;

extern LookPathFn lookPath;
extern RunToolFn runTool;
extern Osc52CopyFn osc52Copy;

// ---- the component

// Whether any tool of the list is installed; nothing is run.
bool Available();

// Copies `text` and returns the method used: a tool's name, or "osc52" when no tool was
// found or every one found failed and the escape went to a terminal in time; nullopt when
// nothing was copied. Whether the terminal made the escape its clipboard is unknown.
std::optional<std::string> Copy(const std::string& text);

// The bytes of the OSC 52 escape that sets the clipboard to `text`, for a terminal named
// `term` (the value of TERM, "" when unset). Under a TERM that begins with "screen" the
// Base64 text travels in device control strings of at most 76 characters each.
std::string osc52Escape(std::string_view text, std::string_view term);

}  // namespace varno::clipboard
