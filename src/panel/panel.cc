// The panel's state record and its start: the locked accessors, the choice of the first view,
// the start-up script, the start-up sequence (run) and every way the process ends.
#include "panel/panel.h"

#include <X11/Xlib.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <tcl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "base/file.h"
#include "base/process.h"

namespace varno::panel {

namespace {

// Probes and diagnostics still running go with the panel; the commands the user asked for
// (actions, joins) run on to their end. Workers and their children may still run: the process
// leaves without running exit handlers or static destructors, which would pull what they use
// from under them (OpenSSL's clean-up frees locks a gathering holds).
[[noreturn]] void leave(int status) {
  base::killCommandsWithDeadline();
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(status);
}

// What each ending signal did before endProbesOnSignals: the default, or a sanitizer's handler
// that reports a fault or an abort.
struct sigaction before[NSIG];

// The probes run in process groups of their own, out of reach of the signals a terminal sends
// to the panel's group: they go with the panel, which then ends as the signal asks.
void endWithProbes(int sig, siginfo_t* info, void*) {
  const int saved = errno;
  base::killCommandsWithDeadline();
  const bool fault = info->si_code > 0;
  if ((fault || info->si_pid == ::getpid()) && before[sig].sa_handler != SIG_DFL) {
    // The program's own fault or abort goes on to the handler that was there first. A fault's
    // instruction runs again on return and faults again; a raised signal is raised again.
    ::sigaction(sig, &before[sig], nullptr);
    if (!fault) ::raise(sig);
  } else {
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    ::sigaction(sig, &dfl, nullptr);
    // Blocked until this handler returns, then it ends the process.
    ::raise(sig);
  }
  errno = saved;
}

void endProbesOnSignals() {
  struct sigaction end {};
  end.sa_sigaction = endWithProbes;
  end.sa_flags = SA_SIGINFO;
  end.sa_mask = base::endingSignals();
  for (int sig = 1; sig < NSIG; ++sig) {
    if (sigismember(&end.sa_mask, sig) != 1) continue;
    // A signal ignored from the start (nohup, a background job) stays ignored.
    if (::sigaction(sig, nullptr, &before[sig]) != 0 || before[sig].sa_handler == SIG_IGN) continue;
    ::sigaction(sig, &end, nullptr);
  }
}

// Tcl's exit command would run Tcl's finalisation and every library's exit handler first.
void leaveOnTclExit(ClientData status) {
  leave(static_cast<int>(reinterpret_cast<intptr_t>(status)));
}

// In place of Xlib's handler of a broken display connection, which writes this message with a
// blocking write (a standard error nobody reads would keep the panel alive without its display)
// and leaves through exit.
int leaveOnLostDisplay(Display* display) {
  int err = errno;
  // A connection the server closed reads as "try again" on the socket, which does not block,
  // with nothing left to read.
  int pending = 0;
  if (err == EAGAIN && ::ioctl(ConnectionNumber(display), FIONREAD, &pending) == 0 &&
      pending <= 0) {
    err = EPIPE;
  }
  // Xlib's words; its lock is held here, so only what needs none is read from the display.
  std::string message;
  if (err == EPIPE) {
    message = std::string("X connection to ") + DisplayString(display) +
              " broken (explicit kill or server shutdown).\r\n";
  } else {
    message = "XIO:  fatal IO error " + std::to_string(err) + " (" + std::strerror(err) +
              ") on X server \"" + DisplayString(display) + "\"\r\n      after " +
              std::to_string(NextRequest(display) - 1) + " requests (" +
              std::to_string(LastKnownRequestProcessed(display)) + " known processed) with " +
              std::to_string(QLength(display)) + " events remaining.\r\n";
  }
  base::writeStderr(message);
  leave(1);
}

// In place of Xlib's handler of a failed request, to which Tk hands on every error it does not
// take itself (it keeps the handler it found when it set its own), and which writes its report
// with a blocking write and leaves through exit. The report keeps Xlib's words; it is made from
// what needs no request to the server, which must not be asked anything here.
int leaveOnXError(Display* display, XErrorEvent* error) {
  char text[256] = "";
  XGetErrorText(display, error->error_code, text, sizeof text);
  const std::string major = std::to_string(error->request_code);
  char request[256] = "";
  if (error->request_code < 128) {
    XGetErrorDatabaseText(display, "XRequest", major.c_str(), "", request, sizeof request);
  }
  const auto hex = [](unsigned long v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "0x%lx", v);
    return std::string(buf);
  };
  std::string message = std::string("X Error of failed request:  ") + text +
                        "\n  Major opcode of failed request:  " + major + " (" + request + ")\n";
  if (error->request_code >= 128) {
    message += "  Minor opcode of failed request:  " + std::to_string(error->minor_code) + "\n";
  }
  switch (error->error_code) {
    case BadValue:
      message += "  Value in failed request:  " + hex(error->resourceid) + "\n";
      break;
    case BadAtom:
      message += "  Atom id in failed request:  " + hex(error->resourceid) + "\n";
      break;
    case BadWindow:
    case BadPixmap:
    case BadCursor:
    case BadFont:
    case BadDrawable:
    case BadColor:
    case BadGC:
    case BadIDChoice:
      message += "  Resource id in failed request:  " + hex(error->resourceid) + "\n";
      break;
    default:
      break;
  }
  message +=
      "  Serial number of failed request:  " + std::to_string(error->serial) +
      "\n  Current serial number in output stream:  " + std::to_string(NextRequest(display) - 1) +
      "\n";
  base::writeStderr(message);
  leave(1);
}

// Whoever else calls exit, with the status it gives: the last net, run after the exit handlers
// registered later.
void leaveOnExit(int status, void*) { leave(status); }

}  // namespace

void endCommandsOnEveryEnd() {
  endProbesOnSignals();
  Tcl_SetExitProc(leaveOnTclExit);
  XSetIOErrorHandler(leaveOnLostDisplay);
  // Set before Tk opens its display, so that Tk keeps it as the one it hands errors on to.
  XSetErrorHandler(leaveOnXError);
  ::on_exit(leaveOnExit, nullptr);
}

std::string selectView(const Getenv& getenv, const status::StatusReport& report) {
  const std::string v = getenv("VARNO_PANEL_VIEW");
  for (const char* known : kKnownViews) {
    if (v == known) return v;
  }
  if (!getenv("VARNO_PANEL_SETTINGS").empty()) return "settings";
  if (!getenv("VARNO_PANEL_JOIN").empty() || !report.Enrolled) return "join";
  return "status";
}

const std::string_view startupScript = R"TCL(
package require Tk
ttk::style theme use clam
wm title . "Varno"
wm minsize . 380 420
. configure -background [ttk::style lookup TFrame -background]
font create TitleFont {*}[font actual TkDefaultFont] -size 15 -weight bold
font create BoldFont {*}[font actual TkDefaultFont] -weight bold
font create SmallFont {*}[font actual TkDefaultFont] -size 9
font create MonoFont {*}[font actual TkFixedFont] -size 11
ttk::style configure TButton -padding {8 3}
ttk::style configure Muted.TLabel -foreground #5a5a5a
ttk::style configure Small.TLabel -foreground #5a5a5a -font SmallFont
ttk::style configure Title.TLabel -font TitleFont
ttk::style configure Bold.TLabel -font BoldFont
ttk::style configure Mono.TLabel -font MonoFont
ttk::style configure Problem.TFrame -background #f3efe0 -bordercolor #c9b97a -relief solid
ttk::style configure Problem.TLabel -background #f3efe0
ttk::style configure ProblemBold.TLabel -background #f3efe0 -font BoldFont
ttk::style configure ProblemSmall.TLabel -background #f3efe0 -foreground #5a5a5a -font SmallFont
ttk::style configure Fail.TFrame -background #f6e3e3 -bordercolor #d9a0a0 -relief solid
ttk::style configure Fail.TLabel -background #f6e3e3
ttk::style configure FailBold.TLabel -background #f6e3e3 -font BoldFont
ttk::style configure FailSmall.TLabel -background #f6e3e3 -foreground #5a5a5a -font SmallFont
ttk::style configure Section.TLabelframe -padding {10 6 10 8}
# Background errors go to stderr instead of Tk's modal error dialog.
proc bgerror {msg} { puts stderr "varno-panel: $msg" }
bind . <Escape> {destroy .}
bind . <Configure> {if {"%W" eq "."} {varno::resized %w}}
)TCL";

void Panel::setView(const std::string& v) {
  std::lock_guard lock(mu_);
  view_ = v;
}

std::string Panel::currentView() {
  std::lock_guard lock(mu_);
  return view_;
}

bool Panel::isWide() {
  std::lock_guard lock(mu_);
  return wide_;
}

bool Panel::setWide(bool w) {
  std::lock_guard lock(mu_);
  if (wide_ == w) return false;
  wide_ = w;
  return true;
}

bool Panel::tryStartJoin() {
  std::lock_guard lock(mu_);
  if (joinBusy_) return false;
  joinBusy_ = true;
  return true;
}

void Panel::endJoin() {
  std::lock_guard lock(mu_);
  joinBusy_ = false;
}

bool Panel::claimSized(const std::string& v) {
  std::lock_guard lock(mu_);
  if (sizedView_ == v) return false;
  sizedView_ = v;
  return true;
}

status::StatusReport Panel::reportCopy() {
  std::lock_guard lock(mu_);
  return report_;
}

std::vector<status::Problem> Panel::drawnProblems() {
  std::lock_guard lock(mu_);
  return drawnProblems_;
}

int run() {
  // Lives as long as the process: the Tk thread, the refresh thread and workers use it until
  // the very end, so it is never destroyed.
  auto* p = new Panel();
  endCommandsOnEveryEnd();

  status::StatusReport first = p->gatherNow();
  p->setView(selectView(
      [](const std::string& name) {
        const char* v = std::getenv(name.c_str());
        return std::string(v ? v : "");
      },
      first));
  std::string json = stableJSON(first);
  p->storeReport(std::move(first), std::move(json));

  p->ir = TclBridge::create();
  p->registerCommands();
  p->tcl(startupScript);
  p->tcl(layoutScript);
  p->uploadIcons();
  p->build();
  std::thread([p] { p->pollLoop(); }).detach();

  // Returns once the main window is destroyed; its outcome does not matter.
  (void)p->ir->evalScript("tkwait window .");

  leave(0);
}

}  // namespace varno::panel
