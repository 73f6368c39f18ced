#include "panel/actions.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>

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
    showError(*this, "Varno", "That did not complete.\n\n" + message,
              [&] { setStatusBar("Failed: " + firstLine(message)); });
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
              "Enrolment did not complete.\n\n" + failureText(r) +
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
