#include "panel/actions.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "base/process.h"
#include "base/text.h"
#include "panel/panel.h"

namespace varno::panel {

namespace {

std::atomic<std::size_t> workers{0};

}  // namespace

bool startActionWorker(std::function<void()> work) {
  ++workers;
  const bool started = startWorker([w = std::move(work)] {
    struct Ended {
      ~Ended() { --workers; }
    } ended;
    w();
  });
  if (!started) --workers;
  return started;
}

namespace {

// What the user is told of a failed run: the program's own words when it said anything,
// else why it did not succeed (not found, exit status, signal).
std::string failureText(const base::RunResult& r) {
  std::string message = base::trim(r.output);
  if (message.empty() && r.error) message = r.error->message;
  return message;
}

// Tk's box wraps its message at three inches, about 30 characters of its bold font. On a
// 600-pixel screen, below a desktop's bar and the box's title, the join's box keeps room for
// 13 rows of the program's words beside its own texts and button.
constexpr size_t kRowChars = 30;
constexpr size_t kLineChars = 150;
constexpr size_t kHeadRows = 8;
constexpr size_t kTailRows = 4;
constexpr size_t kRows = kHeadRows + 1 + kTailRows;
// More characters than the widest screen shows in the status bar's small font.
constexpr size_t kBarChars = 2000;

struct Line {
  std::string text;  // cut to kLineChars
  size_t rows;       // in the box, as wrapped
};

// `line` cut to its first `most` characters, the last of them an ellipsis when it is longer;
// sets `width` to the characters kept, a tab as wide as eight.
std::string cutLine(std::string_view line, size_t most, size_t& width) {
  size_t chars = 0;
  size_t cut = 0;
  size_t cutWidth = 0;
  size_t i = 0;
  width = 0;
  for (; i < line.size() && chars <= most; ++chars) {
    if (chars + 1 == most) {
      cut = i;
      cutWidth = width + 1;
    }
    size_t len;
    (void)base::decodeUtf8(line, i, len);
    width += line[i] == '\t' ? 8 : 1;
    i += len;
  }
  if (chars <= most) return std::string(line);
  width = cutWidth;
  return std::string(line.substr(0, cut)) + "\u2026";
}

Line boxLine(std::string_view line) {
  Line out;
  size_t width;
  out.text = cutLine(line, kLineChars, width);
  out.rows = std::max<size_t>(1, (width + kRowChars - 1) / kRowChars);
  return out;
}

bool isBreak(char c) { return c == '\n' || c == '\r'; }

// The line that starts at `begin`; sets `next` to where the one after it starts, past the end
// for the last line.
std::string_view lineAt(std::string_view text, size_t begin, size_t& next) {
  size_t end = begin;
  while (end < text.size() && !isBreak(text[end])) ++end;
  next = end + 1;
  if (end + 1 < text.size() && text[end] == '\r' && text[end + 1] == '\n') ++next;
  return text.substr(begin, end - begin);
}

// The line that ends at `stop` (its break, or the end of the text); sets `begin` to its start.
std::string_view lineBefore(std::string_view text, size_t stop, size_t& begin) {
  begin = stop;
  while (begin > 0 && !isBreak(text[begin - 1])) --begin;
  return text.substr(begin, stop - begin);
}

// Lines that start in [from, to) of the text.
size_t linesBetween(std::string_view text, size_t from, size_t to) {
  size_t n = 0;
  size_t next = from;
  while (next < to) {
    (void)lineAt(text, next, next);
    ++n;
  }
  return n;
}

std::string joined(const std::vector<Line>& lines) {
  std::string out;
  for (size_t k = 0; k < lines.size(); ++k) {
    if (k > 0) out += '\n';
    out += lines[k].text;
  }
  return out;
}

}  // namespace

std::string barLine(std::string_view line) {
  size_t width;
  return cutLine(line, kBarChars, width);
}

std::string boxText(std::string_view text) {
  // The first lines, as many as the box holds: when that is all of them, nothing is left out.
  std::vector<Line> head;
  std::vector<size_t> starts;
  size_t rows = 0;
  size_t start = 0;
  while (start <= text.size()) {
    size_t next;
    Line line = boxLine(lineAt(text, start, next));
    if (rows + line.rows > kRows) break;
    rows += line.rows;
    head.push_back(std::move(line));
    starts.push_back(start);
    start = next;
  }
  if (start > text.size()) return joined(head);

  size_t shown = 0;
  for (rows = 0; shown < head.size() && rows + head[shown].rows <= kHeadRows; ++shown) {
    rows += head[shown].rows;
  }
  const size_t headEnd = shown < head.size() ? starts[shown] : start;
  head.resize(shown);

  std::vector<Line> tail;
  size_t tailStart = text.size() + 1;
  rows = 0;
  for (size_t stop = text.size();;) {
    size_t begin;
    Line line = boxLine(lineBefore(text, stop, begin));
    if (begin < headEnd || rows + line.rows > kTailRows) break;
    rows += line.rows;
    tail.insert(tail.begin(), std::move(line));
    tailStart = begin;
    if (begin == 0) break;
    stop = begin - 1;
    if (stop > 0 && text[stop] == '\n' && text[stop - 1] == '\r') --stop;
  }

  std::string out = joined(head);
  const size_t left = linesBetween(text, headEnd, tailStart);
  out += "\n\u2026 " + std::to_string(left) + (left == 1 ? " line" : " lines") + " left out \u2026";
  for (const Line& line : tail) out += "\n" + line.text;
  return out;
}

namespace {

constexpr std::string_view kNoWorker = "cannot start a thread for it";

// Whose turn it is to show an error box: failures that come together are shown one after
// another, in the order they came. Tk has one message box, and a box shown while another is
// open would replace it unseen.
std::mutex boxMu;
std::condition_variable boxTurn;
uint64_t boxTickets = 0;
uint64_t boxServing = 0;

// Shows the panel's error box, waits until the user has closed it, then runs `after` before
// the next box: each failure's outcome follows its own box. The last box gives the view the
// keyboard back. Never on the Tk thread, which serves the box on screen (and rebuilds under it)
// while this waits.
void showError(Panel& p, const std::string& title, const std::string& message,
               const std::function<void()>& after) {
  std::unique_lock lock(boxMu);
  const uint64_t ticket = boxTickets++;
  boxTurn.wait(lock, [&] { return boxServing == ticket; });
  lock.unlock();
  struct Next {
    ~Next() {
      std::lock_guard lock(boxMu);
      ++boxServing;
      boxTurn.notify_all();
    }
  } next;
  p.tcl("varnoErrorBox " + q(title) + " " + q(message));
  after();
  // The boxes keep the keyboard until the last one waiting has closed: a key pressed before
  // the next box is in sight would reach the view (a fix run again as root) or the window's
  // own bindings. A failure that takes its ticket after this look is a box of its own again.
  lock.lock();
  const bool last = boxTickets == ticket + 1;
  lock.unlock();
  if (last) p.tcl("varnoBoxesClosed");
}

}  // namespace

std::string firstLine(std::string_view text) {
  return std::string(text.substr(0, text.find('\n')));
}

std::string withoutSudo(std::string_view command, bool& found) {
  found = false;
  std::string out;
  out.reserve(command.size());
  enum class Quote { None, Single, Double } quote = Quote::None;
  for (size_t i = 0; i < command.size();) {
    const char c = command[i];
    if (quote == Quote::None && command.substr(i).starts_with("sudo ")) {
      found = true;
      i += 5;
      continue;
    }
    // A backslash outside single quotes takes the next character with it, quote or not.
    if (c == '\\' && quote != Quote::Single && i + 1 < command.size()) {
      out.append(command.substr(i, 2));
      i += 2;
      continue;
    }
    if (quote == Quote::None && c == '\'') {
      quote = Quote::Single;
    } else if (quote == Quote::None && c == '"') {
      quote = Quote::Double;
    } else if ((quote == Quote::Single && c == '\'') || (quote == Quote::Double && c == '"')) {
      quote = Quote::None;
    }
    out += c;
    ++i;
  }
  return out;
}

std::size_t runningActionWorkers() { return workers.load(); }

void Panel::runPrivileged(const std::string& busy, const std::string& done,
                          const std::string& script) {
  setStatusBar(busy);
  const bool started = startActionWorker([this, done, script] {
    const base::RunResult r = base::runCombined({"pkexec", "sh", "-c", script});
    if (r.ok()) {
      // On screen while the new report is gathered; the rebuilt view then writes its own.
      setStatusBar(done);
      refreshNow();
      return;
    }
    const std::string message = failureText(r);
    showError(*this, "Varno", "That did not complete.\n\n" + boxText(message),
              [&] { setStatusBar("Failed: " + barLine(firstLine(message))); });
  });
  if (!started) setStatusBar("Failed: " + std::string(kNoWorker));
}

void Panel::runProblem(status::Problem p) {
  const std::string& id = p.ActionID;
  if (id == "copy-machine-id") {
    std::string machineID;
    {
      std::lock_guard lock(mu_);
      machineID = report_.Identity.MachineID;
    }
    copyText(machineID, "Machine ID copied. Send it to your admin.");
    return;
  }
  if (id == "join" || id == "settings" || id == "diagnostics") {
    setView(id);
    build();
    return;
  }

  const std::string command = base::trim(p.Command);
  if (command.empty()) return;
  bool privileged = false;
  std::string script = withoutSudo(command, privileged);
  if (privileged) {
    runPrivileged("Working on: " + p.Title, "Done: " + p.Title, script);
    return;
  }
  // As the desktop user and silent whatever happens: the refresh shows what it changed.
  (void)startActionWorker([this, command] {
    (void)base::runStatus({"sh", "-c", command});
    refreshNow();
  });
}

void Panel::join(const std::string& token, const std::string& role) {
  if (token.empty()) {
    setStatusBar("Paste the claim token first.");
    return;
  }
  if (!tryStartJoin()) return;
  showJoinRunning();

  // The mark ends in the same step on the Tk thread that enables the button: a build of the
  // join view in between would show the join running again, and nothing would undo it.
  auto failed = [this] {
    ir->runOnTk([this] {
      endJoin();
      tcl("catch {.root.join.btn state !disabled}");
      setStatusBar("Join failed");
    });
  };
  const bool started = startActionWorker([this, token, role, failed] {
    // Separate arguments, no shell: the token and the role reach the tool as they are.
    const base::RunResult r =
        base::runCombined({"pkexec", "/usr/bin/varno", "join", "--token", token, "--role", role});
    if (r.ok()) {
      setView("status");
      refreshNow();
      setStatusBar("Welcome to the fleet.");
      endJoin();
      return;
    }
    // The terminal hint names the token's place, never the token itself.
    showError(*this, "Join failed",
              "Enrolment did not complete.\n\n" + boxText(failureText(r)) +
                  "\n\nYou can also run in a terminal:\n  sudo varno join --token <token> --role " +
                  role,
              failed);
  });
  if (!started) failed();
}

void Panel::showJoinRunning() {
  setStatusBar("Joining the fleet\u2026 the desktop will ask for your password.");
  tcl("catch {.root.join.btn state disabled}");
}

bool startWorker(std::function<void()> work) {
  try {
    std::thread([w = std::move(work)] {
      w();
      // A queued evaluation leaves Tcl's cache for this thread behind; the thread is done.
      TclBridge::leaveThread();
    }).detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

}  // namespace varno::panel
