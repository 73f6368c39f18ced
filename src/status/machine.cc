#include "status/machine.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "base/file.h"
#include "base/process.h"
#include "base/text.h"
#include "base/time.h"
#include "nebula/resolved.h"

namespace varno::status {

namespace {

std::string computeNpmrcPath() {
  const char* home = std::getenv("HOME");
  return std::string(home ? home : "") + "/.npmrc";
}

int prefixFromMask(const sockaddr* mask) {
  if (mask == nullptr) return -1;
  const uint8_t* bytes = nullptr;
  size_t len = 0;
  if (mask->sa_family == AF_INET) {
    bytes = reinterpret_cast<const uint8_t*>(&reinterpret_cast<const sockaddr_in*>(mask)->sin_addr);
    len = 4;
  } else if (mask->sa_family == AF_INET6) {
    bytes =
        reinterpret_cast<const uint8_t*>(&reinterpret_cast<const sockaddr_in6*>(mask)->sin6_addr);
    len = 16;
  } else {
    return -1;
  }
  int bits = 0;
  for (size_t i = 0; i < len; ++i) bits += __builtin_popcount(bytes[i]);
  return bits;
}

std::vector<std::string> addressTexts(const addrinfo* list) {
  std::vector<std::string> out;
  for (const addrinfo* ai = list; ai != nullptr; ai = ai->ai_next) {
    char buf[INET6_ADDRSTRLEN] = {};
    const void* src = nullptr;
    if (ai->ai_family == AF_INET) {
      src = &reinterpret_cast<const sockaddr_in*>(ai->ai_addr)->sin_addr;
    } else if (ai->ai_family == AF_INET6) {
      src = &reinterpret_cast<const sockaddr_in6*>(ai->ai_addr)->sin6_addr;
    } else {
      continue;
    }
    if (inet_ntop(ai->ai_family, src, buf, sizeof buf) == nullptr) continue;
    std::string text = buf;
    bool seen = false;
    for (const auto& s : out) seen = seen || s == text;
    if (!seen) out.push_back(std::move(text));
  }
  return out;
}

// The system resolver, nsswitch included; waits as long as the resolver takes.
base::Result<std::vector<std::string>> resolveReal(const std::string& host) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;  // one entry per address, not one per socket type
  addrinfo* list = nullptr;
  const int rc = getaddrinfo(host.c_str(), nullptr, &hints, &list);
  if (rc != 0) return base::fail("lookup " + host + ": " + gai_strerror(rc));
  std::vector<std::string> out = addressTexts(list);
  freeaddrinfo(list);
  return out;
}

// Far above the few milliseconds a probe's command takes; one that hangs (a wedged service
// manager) must not hold up the gathering, and with it the window, for ever.
constexpr std::chrono::seconds kProbeTimeout{5};

// One look-up, shared by the thread that resolves and every caller that waits for it:
// whichever of them lets go last frees it, so a caller that stops waiting leaves nothing
// behind that the thread uses.
struct Lookup {
  explicit Lookup(std::string name) : host(std::move(name)) {}
  const std::string host;
  std::mutex mu;
  std::condition_variable cv;
  bool done = false;
  base::Result<std::vector<std::string>> result;
};

// The look-up whose thread still resolves, if any: a resolver that hangs would otherwise
// strand one more thread at every gathering. Never destroyed, since a thread left to finish
// alone may still clear it while the process exits.
struct InFlight {
  std::mutex mu;
  std::shared_ptr<Lookup> lookup;
};
InFlight& inFlight() {
  static auto* state = new InFlight;
  return *state;
}

// The gathering whose commands this thread runs, if any.
thread_local GatheringCommands* currentGathering = nullptr;

}  // namespace

ResolveFn resolveHost = resolveReal;

const std::string& npmrcPathAtStart() {
  static const std::string path = computeNpmrcPath();
  return path;
}

base::Result<std::string> runCmdReal(const std::string& name,
                                     const std::vector<std::string>& args) {
  std::vector<std::string> argv;
  argv.reserve(args.size() + 1);
  argv.push_back(name);
  argv.insert(argv.end(), args.begin(), args.end());
  std::chrono::milliseconds timeout = kProbeTimeout;
  GatheringCommands* gathering = currentGathering;
  if (gathering != nullptr) {
    if (gathering->timedOut_.contains(name)) {
      return base::fail("exec: " + base::quoteLiteral(name) + ": not started, it timed out before",
                        ETIMEDOUT);
    }
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(
        gathering->deadline_ - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      return base::fail("exec: " + base::quoteLiteral(name) + ": not started, the time is up",
                        ETIMEDOUT);
    }
    timeout = std::min(timeout, left);
  }
  // The program's complaints on standard error are no part of the answer and must not
  // reach ours: the panel's standard error carries only its own diagnostics.
  base::RunResult r = base::runOutputQuiet(argv, timeout);
  if (r.error) {
    if (gathering != nullptr && r.error->sysErrno == ETIMEDOUT) gathering->timedOut_.insert(name);
    return std::unexpected(*r.error);
  }
  return std::move(r.output);
}

GatheringCommands::GatheringCommands(std::chrono::steady_clock::time_point deadline)
    : deadline_(deadline), outer_(currentGathering) {
  currentGathering = this;
}

GatheringCommands::~GatheringCommands() { currentGathering = outer_; }

base::Result<FileStat> statFileReal(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    int err = errno;
    return base::fail("status: stat " + path + ": " + std::strerror(err), err);
  }
  return FileStat{st.st_mode, static_cast<int64_t>(st.st_size)};
}

base::Result<std::string> hostNameReal() {
  char buf[HOST_NAME_MAX + 1] = {};
  if (gethostname(buf, sizeof buf - 1) != 0) {
    int err = errno;
    return base::fail(std::string("status: host name: ") + std::strerror(err), err);
  }
  return std::string(buf);
}

base::Result<std::vector<IfaceAddr>> ifaceAddrsReal(const std::string& name) {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) {
    int err = errno;
    return base::fail("status: interfaces: " + std::string(std::strerror(err)), err);
  }
  bool found = false;
  std::vector<IfaceAddr> out;
  for (const ifaddrs* ifa = list; ifa != nullptr; ifa = ifa->ifa_next) {
    if (ifa->ifa_name == nullptr || name != ifa->ifa_name) continue;
    found = true;
    const sockaddr* sa = ifa->ifa_addr;
    if (sa == nullptr) continue;
    IfaceAddr a;
    if (sa->sa_family == AF_INET) {
      const auto* p =
          reinterpret_cast<const uint8_t*>(&reinterpret_cast<const sockaddr_in*>(sa)->sin_addr);
      a.ip.assign(p, p + 4);
    } else if (sa->sa_family == AF_INET6) {
      const auto* p =
          reinterpret_cast<const uint8_t*>(&reinterpret_cast<const sockaddr_in6*>(sa)->sin6_addr);
      a.ip.assign(p, p + 16);
    } else {
      continue;  // the link-layer entry only tells that the interface exists
    }
    a.prefixLen = prefixFromMask(ifa->ifa_netmask);
    out.push_back(std::move(a));
  }
  freeifaddrs(list);
  if (!found) return base::fail("status: no interface " + name, ENODEV);
  return out;
}

base::Result<std::vector<std::string>> lookupHostReal(const LookupContext& ctx,
                                                      const std::string& host) {
  // The resolver would read the name only up to the NUL: a shorter name than the one given.
  if (host.find('\0') != std::string::npos)
    return base::fail("lookup " + base::quoteLiteral(host) + ": the name holds a NUL byte", EINVAL);

  // glibc's own asynchronous look-up (getaddrinfo_a) cannot be waited for with a time-out
  // safely: gai_suspend may return on its time-out just as the request finishes and leave
  // its waiting entry behind on its stack, which glibc's thread then walks. A thread of our
  // own runs the plain look-up instead, and is left to finish when the deadline passes first.
  const std::string timeoutText = "lookup " + host + ": timed out";
  for (;;) {
    if (std::chrono::steady_clock::now() >= ctx.deadline) return base::fail(timeoutText, ETIMEDOUT);
    std::shared_ptr<Lookup> lookup;
    {
      InFlight& running = inFlight();
      std::lock_guard lock(running.mu);
      if (!running.lookup) {
        auto fresh = std::make_shared<Lookup>(host);
        try {
          std::thread([fresh, resolve = resolveHost] {
            auto result = resolve(fresh->host);
            {
              // Cleared before the answer is handed over, so that a caller waiting to look up
              // another name finds the thread free.
              InFlight& running = inFlight();
              std::lock_guard lock(running.mu);
              running.lookup.reset();
            }
            std::lock_guard lock(fresh->mu);
            fresh->result = std::move(result);
            fresh->done = true;
            fresh->cv.notify_all();
          }).detach();
        } catch (const std::system_error& e) {
          return base::fail("lookup " + host + ": " + e.what(), e.code().value());
        }
        running.lookup = fresh;
      }
      lookup = running.lookup;
    }
    std::unique_lock lock(lookup->mu);
    if (!lookup->cv.wait_until(lock, ctx.deadline, [&] { return lookup->done; }))
      return base::fail(timeoutText, ETIMEDOUT);
    if (lookup->host == host) return lookup->result;
  }
}

Machine::Machine()
    : lookPath(base::lookPath),
      runCmd(runCmdReal),
      statFile(statFileReal),
      readFile(base::readFile),
      now(base::nowLocal),
      hostName(hostNameReal),
      ifaceAddrs(ifaceAddrsReal),
      resolvedInstalled(nebula::ResolvedInstalled),
      lookupHost(lookupHostReal) {}

Machine& machine() {
  static Machine m;
  return m;
}

namespace {
// Built during static initialisation, so HOME is read (for npmrcPath) before main runs and
// later changes of it do not count.
[[maybe_unused]] Machine& kMachineAtStart = machine();
}  // namespace

}  // namespace varno::status
