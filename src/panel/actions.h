// Helpers of the privileged runner, the problem fixes and the join.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace varno::panel {

// The fix command with every "sudo " outside quotes removed, wherever it stands (the end of
// "pseudo " too). A "sudo " inside a quoted word (a file name of the apt fix, say) is part of
// that word and stays, so the command still names exactly the file it named. Sets `found`
// when something was removed, that is when the command asks for root.
std::string withoutSudo(std::string_view command, bool& found);

// What an error box shows of a program's output: all of it when it fits a screen, else its
// first and last lines around one that says how many were left out; a line too long for the
// box is cut with "…". A line ends at LF, CR LF or a lone CR (Tk breaks a label's line at CR
// too); the result's lines end at LF. Never cuts a UTF-8 sequence.
std::string boxText(std::string_view text);

// A line for the status bar, which cuts it to its width: a line longer than any screen shows is
// cut first, with "…", so the window never reads megabytes to show a line of them.
std::string barLine(std::string_view line);

// Runs `work` on a detached worker thread of its own; false when no thread could be made.
// Every worker of the panel starts here.
bool startWorker(std::function<void()> work);

// startWorker for the work of an action, a fix, a join or a copy: counted until it ends.
bool startActionWorker(std::function<void()> work);

// Worker threads of actions, fixes, joins and copies that have not ended yet (for tests, which
// wait until the last one is done).
std::size_t runningActionWorkers();

}  // namespace varno::panel
