/*
 * Implements the shared test helpers: a temporary directory removed on destruction, an environment
 * variable restored on destruction, and process inspection through /proc. procStat parses one
 * /proc/PID/stat line, and processes, zombieChildren and hasEnded build on it. allEnd polls
 * hasEnded every 20 ms for up to 10 s. fillUp writes to a descriptor in non-blocking mode until
 * the kernel refuses more.
 */
#include "support.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace varno::testing {

TempDir::TempDir() {
  std::string tmpl = "/tmp/varno-test-XXXXXX";
  // mkdtemp replaces the six X's in place, which is why the template is a mutable string.
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(path_, ec);
}

std::string TempDir::write(const std::string& name, const std::string& content) const {
  std::filesystem::path p = std::filesystem::path(path_) / name;
  std::filesystem::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << content;
  return p.string();
}

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
  // The old value is read before any change. A variable that was unset is unset again at the end,
  // rather than left set to an empty value.
  if (const char* v = std::getenv(name_.c_str())) old_ = v;
  if (value) {
    setenv(name_.c_str(), value->c_str(), 1);
  } else {
    unsetenv(name_.c_str());
  }
}

ScopedEnv::~ScopedEnv() {
  if (old_) {
    setenv(name_.c_str(), old_->c_str(), 1);
  } else {
    unsetenv(name_.c_str());
  }
}

namespace {

// /proc/PID/stat of one process; nullopt when it is gone.
std::optional<ProcStat> procStat(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(in, line)) return std::nullopt;
  // pid (comm) state ppid pgrp session ...; comm may hold blanks and parentheses.
  const size_t open = line.find('(');
  const size_t close = line.rfind(')');
  // The last ')' ends comm. For example, the comm "a) b" gives the line "7 (a) b) S 1 ..." and the
  // name "a) b".
  if (open == std::string::npos || close == std::string::npos || close < open) return std::nullopt;
  ProcStat p;
  p.pid = pid;
  p.name = line.substr(open + 1, close - open - 1);
  std::istringstream rest(line.substr(close + 1));
  pid_t pgrp = 0;
  // pgrp is read only to step past it to the session field.
  rest >> p.state >> p.ppid >> pgrp >> p.session;
  if (!rest) return std::nullopt;
  return p;
}

}  // namespace

std::vector<ProcStat> processes() {
  std::vector<ProcStat> found;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return found;
  while (dirent* e = readdir(proc)) {
    // Entries that are not numbers, such as "self", give 0 from atoi and are skipped.
    const pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
    if (pid <= 0) continue;
    // A process that exits between readdir and the read of its stat file is left out.
    if (auto p = procStat(pid)) found.push_back(std::move(*p));
  }
  closedir(proc);
  return found;
}

std::vector<pid_t> zombieChildren(pid_t parent) {
  std::vector<pid_t> found;
  for (const auto& p : processes()) {
    if (p.ppid == parent && p.state == 'Z') found.push_back(p.pid);
  }
  return found;
}

bool hasEnded(pid_t pid) {
  const std::optional<ProcStat> p = procStat(pid);
  return !p || p->state == 'Z';
}

bool allEnd(const std::vector<pid_t>& pids) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    if (std::all_of(pids.begin(), pids.end(), hasEnded)) return true;
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

std::vector<pid_t> pidsIn(const std::string& file) {
  std::ifstream in(file);
  std::vector<pid_t> out;
  for (long pid; in >> pid;) out.push_back(static_cast<pid_t>(pid));
  return out;
}

bool fillUp(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) return false;
  const std::string block(4096, 'f');
  while (write(fd, block.data(), block.size()) > 0) {
  }
  // The loop stops on any failed or zero-byte write. It counts as full only when errno is EAGAIN,
  // meaning the write would block. The original flags are restored in either case.
  const bool full = errno == EAGAIN;
  return fcntl(fd, F_SETFL, flags) == 0 && full;
}

}  // namespace varno::testing
