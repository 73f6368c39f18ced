#include "e2e_harness.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

#include "panel/tcl_bridge.h"

extern char** environ;

namespace varno::testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string writeUnder(const std::string& base, const std::string& rel,
                       const std::string& content) {
  fs::path p = fs::path(base) / rel;
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << content;
  out.close();
  if (!out) ADD_FAILURE() << "cannot write " << p;
  return p.string();
}

// The client: this process's own Tk, withdrawn, under a name no panel takes.
panel::TclBridge& client() {
  static panel::TclBridge* bridge = [] {
    auto b = panel::TclBridge::create().release();
    (void)b->evalScript("wm withdraw .\ntk appname varno-e2e-driver");
    return b;
  }();
  return *bridge;
}

// The null-terminated array of C strings that posix_spawn takes, pointing into `words`.
std::vector<char*> cArray(std::vector<std::string>& words) {
  std::vector<char*> out;
  for (auto& w : words) out.push_back(w.data());
  out.push_back(nullptr);
  return out;
}

// Runs a program of the test (not of the panel) to its end; true on exit status 0.
bool runTool(const std::vector<std::string>& args) {
  std::vector<std::string> copy = args;
  std::vector<char*> argv = cArray(copy);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return false;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Every process of session `sid`, ended ones (zombies) too.
std::vector<ProcStat> sessionMembers(pid_t sid) {
  std::vector<ProcStat> found;
  for (auto& p : processes()) {
    if (p.session == sid) found.push_back(std::move(p));
  }
  return found;
}

// The Tcl that records status-bar messages and view builds inside the panel. Every build ends
// by creating .root.sb.t, and every message reaches it through "varnoLine .root.sb.t WORD",
// so two execution traces see both without touching the panel's own code.
constexpr const char* kRecorder = R"TCL(
if {![info exists ::e2e_events]} {
  set ::e2e_events {}
  proc ::e2e_view {} {
    foreach {w v} {.root.sec status .root.join join .root.lv consent .root.g0 settings .root.txt diagnostics} {
      if {[winfo exists $w]} {return $v}
    }
    return other
  }
  proc ::e2e_message {cmd op} {
    if {[lindex $cmd 1] eq ".root.sb.t"} {
      lappend ::e2e_events "bar:[lindex $cmd 2]"
    }
  }
  proc ::e2e_label {cmd op} {
    if {[lindex $cmd 1] eq ".root.sb.t"} {
      lappend ::e2e_events "build:[::e2e_view]"
    }
  }
  trace add execution varnoLine enter ::e2e_message
  trace add execution ttk::label enter ::e2e_label
}
)TCL";

}  // namespace

base::Result<std::string> clientEval(const std::string& script) {
  return client().evalResult(script);
}

bool eventually(const std::function<bool()>& pred, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    if (pred()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(50ms);
  }
}

std::optional<std::string> namespaceUnavailable() {
  static const std::optional<std::string> reason = []() -> std::optional<std::string> {
    if (geteuid() != 0) return "the fixture machine needs root (mount namespaces and overlays)";
    if (!runTool({"unshare", "-m", "true"})) return "unshare -m does not work here";
    return std::nullopt;
  }();
  return reason;
}

std::string makeCertificate(std::chrono::seconds validFor, const std::string& commonName) {
  static std::atomic<long> serial{1};
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
      EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"), EVP_PKEY_free);
  std::unique_ptr<X509, decltype(&X509_free)> cert(X509_new(), X509_free);
  if (!key || !cert) {
    ADD_FAILURE() << "OpenSSL could not make a key or a certificate";
    return "";
  }
  X509* x = cert.get();
  X509_set_version(x, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(x), serial++);
  // A certificate that has already ended began a day before its end.
  long after = static_cast<long>(validFor.count());
  X509_gmtime_adj(X509_getm_notBefore(x), std::min(after, 0L) - 86400);
  X509_gmtime_adj(X509_getm_notAfter(x), after);
  X509_set_pubkey(x, key.get());
  X509_NAME* name = X509_get_subject_name(x);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                             reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0);
  X509_set_issuer_name(x, name);
  if (X509_sign(x, key.get(), EVP_sha256()) == 0) {
    ADD_FAILURE() << "OpenSSL could not sign the certificate";
    return "";
  }
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
  PEM_write_bio_X509(bio.get(), x);
  char* data = nullptr;
  long len = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<size_t>(len));
}

// ---- FixtureMachine

FixtureMachine::FixtureMachine() {
  for (const char* d : {"etc", "varlib", "work", "home", "out"}) {
    fs::create_directories(fs::path(root()) / d);
  }
  // The panel's look-ups must never leave the machine: names come from the fixture's hosts
  // file alone.
  writeEtc("nsswitch.conf", "passwd: files\ngroup: files\nhosts: files\n");
  writeEtc("hosts", "127.0.0.1 localhost\n");
  // The X client library reads the authority file named in XAUTHORITY; the work tree stays
  // where it is inside the namespace, so nothing else is needed for the display.
}

std::string FixtureMachine::writeEtc(const std::string& rel, const std::string& content) const {
  return writeUnder(etcDir(), rel, content);
}

std::string FixtureMachine::writeVarlib(const std::string& rel, const std::string& content) const {
  return writeUnder(varlibDir(), rel, content);
}

std::string FixtureMachine::writeWork(const std::string& rel, const std::string& content) const {
  return writeUnder(workDir(), rel, content);
}

std::vector<FakeCall> FixtureMachine::callsOf(const std::string& name) const {
  std::vector<FakeCall> out;
  for (auto& c : calls()) {
    if (!c.argv.empty() && c.argv[0] == name) out.push_back(std::move(c));
  }
  return out;
}

void issueThroughPrompt(FixtureMachine& m, const std::string& file, std::chrono::seconds validFor) {
  m.writeWork("issued/" + file, makeCertificate(validFor, file));
  m.fakeEnv["VARNO_FAKE_PKEXEC_RUN"] = "1";
  m.fakeEnv["VARNO_FAKE_VARNO_ISSUE_FROM"] = m.workDir() + "/issued/" + file;
  m.fakeEnv["VARNO_FAKE_VARNO_ISSUE_TO"] = m.workDir() + "/tls/" + file;
}

void setUnit(const FixtureMachine& m, const std::string& unit, const std::string& active,
             const std::string& enabled) {
  m.writeWork("systemctl/" + unit + ".active", active + "\n");
  if (!enabled.empty()) m.writeWork("systemctl/" + unit + ".enabled", enabled + "\n");
}

void writeMachine(FixtureMachine& m, const MachineShape& shape) {
  const std::string tlsDir = shape.writableTls ? m.workDir() + "/tls" : "";
  std::string yaml = "role: " + shape.role +
                     "\n"
                     "nebula_iface: nebula0\n"
                     "nebula_service: nebula-varno0.service\n";
  if (!tlsDir.empty()) yaml += "tls_dir: " + tlsDir + "\n";
  yaml +=
      "telemetry:\n"
      "  level: \"off\"\n"
      "trust:\n"
      "  enabled: true\n"
      "  manage_dns: true\n";
  yaml += shape.extraYaml;
  m.writeEtc("varno/varno.yaml", yaml);

  auto writeCert = [&](const std::string& file, const std::chrono::seconds& left) {
    std::string pem = makeCertificate(left, file);
    if (tlsDir.empty()) {
      m.writeEtc("varno/tls/" + file, pem);
    } else {
      m.writeWork("tls/" + file, pem);
    }
  };
  if (tlsDir.empty()) {
    fs::create_directories(m.etcDir() + "/varno/tls");
  } else {
    fs::create_directories(tlsDir);
  }
  if (shape.clientCert) writeCert("client.crt", *shape.clientCert);
  if (shape.hostCert) writeCert("host.crt", *shape.hostCert);

  m.writeEtc("machine-id", shape.machineID + "\n");
  m.writeEtc("hosts", "127.0.0.1 localhost\n10.42.0.1 varno.internal\n");

  m.writeVarlib("varno/identity.json",
                "{\"host\":\"ws-07\",\"role\":\"" + shape.role +
                    "\",\"tenant\":\"acme\",\"owner\":\"Dana Kovač\",\"alias\":\"" + shape.alias +
                    "\",\"nebula_ip\":\"" + shape.meshIP + "\"}\n");
  m.writeVarlib("varno/update-epoch", "42\n");
  // Recorded a minute ago, in UTC, so the loop is never stale.
  char at[32];
  time_t t = time(nullptr) - 60;
  struct tm tm {};
  gmtime_r(&t, &tm);
  strftime(at, sizeof at, "%Y-%m-%dT%H:%M:%SZ", &tm);
  m.writeVarlib("varno/last-run.json",
                std::string("{\"at\":\"") + at +
                    "\",\"version\":\"0.9.5\",\"steps\":[{\"name\":\"certs\",\"result\":"
                    "\"ok\"},{\"name\":\"dns\",\"result\":\"ok\"}]}\n");

  setUnit(m, "varno-agentd", shape.agentActive ? "active" : "inactive",
          shape.agentEnabled ? "enabled" : "disabled");
  setUnit(m, "varno-updater.timer", "active", "enabled");
  m.writeWork("systemctl/varno-updater.timer.LastTriggerUSec", "Sun 2025-12-14 06:00:01 UTC\n");

  m.fakeEnv["VARNO_FAKE_IP_UP"] = "nebula0";
  m.fakeEnv["VARNO_FAKE_SYSTEMCTL_STATE"] = m.workDir() + "/systemctl";
}

// ---- OwnDisplay

OwnDisplay::OwnDisplay() {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "no pipe for the display's number";
    return;
  }
  std::vector<std::string> args = {"Xvfb", "-displayfd",   "3",         "-screen",
                                   "0",    "1280x1024x24", "-nolisten", "tcp"};
  std::vector<char*> argv = cArray(args);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&fa, fds[1], 3);
  const int rc = posix_spawnp(&pid_, argv[0], &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  close(fds[1]);
  if (rc != 0) {
    pid_ = -1;
    close(fds[0]);
    ADD_FAILURE() << "cannot start Xvfb: " << std::strerror(rc);
    return;
  }
  // The server writes its display's number once it takes connections.
  std::string number;
  pollfd in{fds[0], POLLIN, 0};
  const auto until = std::chrono::steady_clock::now() + 20s;
  while (number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < until &&
         poll(&in, 1, 100) >= 0) {
    char buf[32];
    const ssize_t n = (in.revents & (POLLIN | POLLHUP)) != 0 ? read(fds[0], buf, sizeof buf) : -1;
    if (n == 0) break;
    if (n > 0) number.append(buf, static_cast<size_t>(n));
  }
  close(fds[0]);
  if (number.find('\n') == std::string::npos) {
    ADD_FAILURE() << "Xvfb gave no display number";
    kill();
    return;
  }
  name_ = ":" + number.substr(0, number.find('\n'));
}

OwnDisplay::~OwnDisplay() { kill(); }

void OwnDisplay::kill() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
}

// ---- PanelProcess

PanelProcess::PanelProcess(const FixtureMachine& machine,
                           const std::map<std::string, std::optional<std::string>>& env) {
  // Orphans of the panel (fakes still running when it is killed) come back to this process,
  // so the destructor can reap every one of them.
  prctl(PR_SET_CHILD_SUBREAPER, 1);

  outPath_ = machine.root() + "/out/stdout";
  errPath_ = machine.root() + "/out/stderr";

  std::map<std::string, std::string> vars;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string kv = *e;
    auto eq = kv.find('=');
    if (eq == std::string::npos) continue;
    std::string k = kv.substr(0, eq);
    if (k.rfind("VARNO_", 0) == 0) continue;
    vars[k] = kv.substr(eq + 1);
  }
  vars["PATH"] = std::string(VARNO_FAKES_DIR) + ":/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin";
  vars["HOME"] = machine.root() + "/home";
  vars["VARNO_FAKE_LOG"] = machine.logPath();
  for (const auto& [k, v] : machine.fakeEnv) vars[k] = v;
  // A panel built with sanitizers writes its reports to files the destructor checks: the panel
  // leaves through _Exit, which skips ThreadSanitizer's exit status, a report after the test's
  // last look changes nothing the test sees, and a report on the panel's standard error would be
  // read by no one. After a race report it goes on, so that the test's own checks still see the
  // panel end as it would have and every report of the run is shown.
  static std::atomic<int> panels{0};
  reportLog_ = machine.root() + "/out/sanitizer-" + std::to_string(++panels);
  for (const std::string name : {"TSAN_OPTIONS", "ASAN_OPTIONS", "UBSAN_OPTIONS"}) {
    const auto given = vars.find(name);
    vars[name] = (given != vars.end() ? given->second + ":" : "") +
                 (name == "TSAN_OPTIONS" ? "halt_on_error=0:" : "") + "log_path=" + reportLog_;
  }
  // The X authority cookie is filed under the host name, which the namespace changes: hand
  // the panel a copy of the display's cookie that holds for any host.
  if (vars.count("DISPLAY") != 0) {
    const std::string xauth = machine.root() + "/out/Xauthority";
    if (runTool({"sh", "-c",
                 "xauth nlist \"$DISPLAY\" | sed -e 's/^..../ffff/' | xauth -f \"$1\" nmerge - "
                 "2>/dev/null",
                 "sh", xauth}) &&
        fs::exists(xauth)) {
      vars["XAUTHORITY"] = xauth;
    }
  }
  for (const auto& [k, v] : env) {
    if (v) {
      vars[k] = *v;
    } else {
      vars.erase(k);
    }
  }
  std::vector<std::string> envStrings;
  for (const auto& [k, v] : vars) envStrings.push_back(k + "=" + v);
  std::vector<char*> envp = cArray(envStrings);

  // The paths reach the shell as positional parameters, never inside its script text.
  const std::string script =
      "set -e\n"
      "mount --make-rprivate /\n"
      "mount -t overlay overlay -o \"lowerdir=$1:/etc\" /etc\n"
      "mount -t overlay overlay -o \"lowerdir=$2:/var/lib\" /var/lib\n"
      "mount -t overlay overlay -o \"lowerdir=$3:/usr/bin\" /usr/bin\n"
      "hostname \"$5\"\n"
      "exec \"$4\"\n";
  std::vector<std::string> args = {"unshare",
                                   "-m",
                                   "-u",
                                   "sh",
                                   "-c",
                                   script,
                                   "sh",
                                   machine.etcDir(),
                                   machine.varlibDir(),
                                   VARNO_FAKES_DIR,
                                   VARNO_PANEL_BINARY,
                                   machine.hostName};
  std::vector<char*> argv = cArray(args);

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  if (machine.stdoutFd >= 0) {
    posix_spawn_file_actions_adddup2(&fa, machine.stdoutFd, 1);
  } else {
    posix_spawn_file_actions_addopen(&fa, 1, outPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  }
  stderrGiven_ = machine.stderrFd >= 0;
  if (machine.stderrFd >= 0) {
    posix_spawn_file_actions_adddup2(&fa, machine.stderrFd, 2);
  } else {
    posix_spawn_file_actions_addopen(&fa, 2, errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  }
  if (!machine.workingDir.empty())
    posix_spawn_file_actions_addchdir_np(&fa, machine.workingDir.c_str());
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none;
  sigemptyset(&none);
  // Every signal at its default, whatever the test's own runner ignores (a background job
  // ignores SIGINT and SIGQUIT).
  sigset_t defaults;
  sigfillset(&defaults);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  // A session of its own: what the panel starts in groups of its own stays in it, so the
  // destructor finds it.
  posix_spawnattr_setflags(&attr,
                           POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, "unshare", &fa, &attr, argv.data(), envp.data());
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) {
    ADD_FAILURE() << "cannot start the panel: " << std::strerror(rc);
    return;
  }
  pid_ = pid;
  watchdog_ = std::thread([this] {
    std::unique_lock lock(mu_);
    if (stopWatch_.wait_for(lock, kLifetime, [this] { return finished_; })) return;
    if (!status_) {
      std::fprintf(stderr, "e2e: the panel outlived %llds; killing it\n",
                   static_cast<long long>(kLifetime.count()));
      kill(-pid_, SIGKILL);
    }
  });
}

PanelProcess::~PanelProcess() {
  if (pid_ <= 0) return;
  {
    std::lock_guard lock(mu_);
    finished_ = true;
  }
  stopWatch_.notify_all();
  watchdog_.join();
  // A panel that ended before the test let it go, and not by an end the test waited for and
  // checked, ended by a fault: a sanitizer's report, a crash, an exit of its own.
  if (!status_) (void)reap(std::chrono::milliseconds(0));
  if (status_ && !endSeen_) {
    ADD_FAILURE() << "the panel ended unseen by the test, "
                  << (endSignal_ != 0 ? "by signal " + std::to_string(endSignal_)
                                      : "with status " + std::to_string(*status_))
                  << "; its standard error:\n"
                  << stderrText();
  }
  // The whole group: the panel and every fake it started that is still running.
  kill(-pid_, SIGKILL);
  if (!status_) {
    int st = 0;
    while (waitpid(pid_, &st, 0) < 0 && errno == EINTR) {
    }
  }
  // Members of the group that outlived the panel are this process's children now.
  int st = 0;
  while (true) {
    pid_t r = waitpid(-pid_, &st, 0);
    if (r > 0) continue;
    if (r < 0 && errno == EINTR) continue;
    break;
  }
  // The rest of the session (probes in groups of their own) too, once the processes they were
  // started by have gone and left them to this process. The session's id stays taken while any
  // member is left, so no other process is hit.
  const auto until = std::chrono::steady_clock::now() + 10s;
  for (auto left = sessionMembers(pid_); !left.empty(); left = sessionMembers(pid_)) {
    for (const auto& p : left) {
      if (p.state != 'Z') kill(p.pid, SIGKILL);
      (void)waitpid(p.pid, &st, WNOHANG);
    }
    if (std::chrono::steady_clock::now() >= until) {
      ADD_FAILURE() << left.size() << " processes of the panel's session could not be reaped";
      break;
    }
    std::this_thread::sleep_for(10ms);
  }
  expectNoSanitizerReports();
}

void PanelProcess::expectNoSanitizerReports() const {
  const fs::path log(reportLog_);
  const std::string prefix = log.filename().string() + ".";
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(log.parent_path(), ec)) {
    if (entry.path().filename().string().rfind(prefix, 0) != 0) continue;
    ADD_FAILURE() << "a sanitizer reported in the panel (" << entry.path().string() << "):\n"
                  << readAll(entry.path().string());
  }
  // GCC's UndefinedBehaviorSanitizer beside AddressSanitizer takes no log_path: its reports
  // stay on standard error, where the harness keeps it.
  if (!stderrGiven_) {
    const std::string err = stderrText();
    if (err.find(": runtime error: ") != std::string::npos) {
      ADD_FAILURE() << "UndefinedBehaviorSanitizer reported in the panel:\n" << err;
    }
  }
}

std::vector<PanelProcess::Started> PanelProcess::running() const {
  std::vector<Started> out;
  if (pid_ <= 0) return out;
  for (auto& p : sessionMembers(pid_)) {
    if (p.pid != pid_ && p.state != 'Z') out.push_back({p.pid, std::move(p.name)});
  }
  return out;
}

std::optional<int> PanelProcess::waitExit(std::chrono::milliseconds timeout) {
  const auto status = reap(timeout);
  if (status) endSeen_ = true;
  return status;
}

std::optional<int> PanelProcess::reap(std::chrono::milliseconds timeout) {
  if (status_) return status_;
  if (pid_ <= 0) return std::nullopt;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    int st = 0;
    {
      // Reaped under the lock, so the watchdog never signals a group whose id was freed.
      std::lock_guard lock(mu_);
      pid_t r = waitpid(pid_, &st, WNOHANG);
      if (r == pid_) {
        status_ = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
        endSignal_ = WIFSIGNALED(st) ? WTERMSIG(st) : 0;
        return status_;
      }
      if (r < 0 && errno != EINTR) return std::nullopt;
    }
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(20ms);
  }
}

std::string PanelProcess::stdoutText() const { return readAll(outPath_); }
std::string PanelProcess::stderrText() const { return readAll(errPath_); }

bool PanelProcess::connect(std::chrono::milliseconds timeout) {
  if (pid_ <= 0) return false;
  const std::string find =
      "set found {}\n"
      "foreach i [winfo interps] {\n"
      "  if {$i eq [tk appname]} continue\n"
      "  if {![catch {send -- $i pid} p] && $p eq \"" +
      std::to_string(pid_) +
      "\"} { set found $i; break }\n"
      "}\n"
      "set found";
  return eventually(
             [&] {
               if (reap(0ms)) return true;  // gone: no point in waiting
               auto r = clientEval(find);
               if (r && !r->empty()) {
                 interp_ = *r;
                 return true;
               }
               return false;
             },
             timeout) &&
         !interp_.empty();
}

base::Result<std::string> PanelProcess::trySend(const std::string& script) {
  if (interp_.empty()) return base::fail("e2e: not connected to the panel");
  return clientEval("send -- " + panel::q(interp_) + " " + panel::q(script));
}

std::string PanelProcess::send(const std::string& script) {
  auto r = trySend(script);
  if (!r) {
    ADD_FAILURE() << "send to the panel failed: " << r.error().message << "\nscript: " << script;
    return "";
  }
  return *r;
}

PanelProcess::Poll PanelProcess::waitFor(const std::string& script,
                                         const std::function<bool(const std::string&)>& ok,
                                         std::chrono::milliseconds timeout) {
  Poll p;
  eventually(
      [&] {
        auto r = trySend(script);
        p.last = r ? *r : "error: " + r.error().message;
        p.ok = r && ok(*r);
        return p.ok;
      },
      timeout);
  return p;
}

void PanelProcess::recordEvents() { send(kRecorder); }

std::vector<std::string> PanelProcess::events() {
  // One record separator between events: a message may hold any other character.
  auto r = clientEval("join [send -- " + panel::q(interp_) + " {set ::e2e_events}] \\x1e");
  std::vector<std::string> out;
  if (!r) {
    ADD_FAILURE() << "cannot read the recorded events: " << r.error().message;
    return out;
  }
  if (r->empty()) return out;
  std::string cur;
  for (char c : *r) {
    if (c == '\x1e') {
      out.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  out.push_back(cur);
  return out;
}

std::string PanelProcess::screenshot(const std::string& name, const std::string& window) {
  fs::create_directories(VARNO_ARTEFACTS_DIR);
  std::string file = std::string(VARNO_ARTEFACTS_DIR) + "/" + name + ".png";
  std::string id = send("update idletasks\nwinfo id " + window);
  if (id.empty()) return file;
  if (!runTool({"import", "-window", id, file})) {
    ADD_FAILURE() << "import failed for the screenshot " << name;
    return file;
  }
  std::error_code ec;
  fs::copy_file(file, "/tmp/e2e-" + name + ".png", fs::copy_options::overwrite_existing, ec);
  if (ec) ADD_FAILURE() << "cannot copy the screenshot " << name << ": " << ec.message();
  return file;
}

}  // namespace varno::testing
