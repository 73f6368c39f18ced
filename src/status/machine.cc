#include "status/machine.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <thread>

#include "base/file.h"
#include "base/process.h"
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

// One look-up handed to glibc's resolver thread. glibc reads `cb`, `name` and `hints` until
// the request is finished or cancelled, so the record is freed only then.
struct LookupRequest {
  std::string name;
  addrinfo hints{};
  gaicb cb{};
};

void freeRequest(LookupRequest* req) {
  if (req->cb.ar_result != nullptr) freeaddrinfo(req->cb.ar_result);
  delete req;
}

// The resolver thread is still working on `req` and it cannot be cancelled: wait for it
// elsewhere so that the caller keeps its deadline, and free the record once glibc is done.
void abandonRequest(LookupRequest* req) {
  try {
    std::thread([req] {
      const gaicb* list[1] = {&req->cb};
      while (gai_error(&req->cb) == EAI_INPROGRESS) gai_suspend(list, 1, nullptr);
      freeRequest(req);
    }).detach();
  } catch (...) {
    // No thread to wait with: leaving the record allocated is the only safe choice.
  }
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

base::Result<std::vector<std::string>> finishedLookup(LookupRequest* req) {
  int rc = gai_error(&req->cb);
  base::Result<std::vector<std::string>> result;
  if (rc == 0) {
    result = addressTexts(req->cb.ar_result);
  } else {
    result = base::fail("lookup " + req->name + ": " + gai_strerror(rc));
  }
  freeRequest(req);
  return result;
}

}  // namespace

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
  // The program's complaints on standard error are no part of the answer and must not
  // reach ours: the panel's standard error carries only its own diagnostics.
  base::RunResult r = base::runOutputQuiet(argv);
  if (r.error) return std::unexpected(*r.error);
  return std::move(r.output);
}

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
  using Clock = std::chrono::steady_clock;
  const std::string timeoutText = "lookup " + host + ": timed out";
  if (Clock::now() >= ctx.deadline) return base::fail(timeoutText, ETIMEDOUT);

  auto* req = new LookupRequest;
  req->name = host;
  req->hints.ai_family = AF_UNSPEC;
  req->hints.ai_socktype = SOCK_STREAM;  // one entry per address, not one per socket type
  req->cb.ar_name = req->name.c_str();
  req->cb.ar_request = &req->hints;
  gaicb* list[1] = {&req->cb};
  int rc = getaddrinfo_a(GAI_NOWAIT, list, 1, nullptr);
  if (rc != 0) {
    // Not queued: glibc holds no reference to the record.
    delete req;
    return base::fail("lookup " + host + ": " + gai_strerror(rc));
  }

  const gaicb* waitList[1] = {&req->cb};
  while (gai_error(&req->cb) == EAI_INPROGRESS) {
    auto left = ctx.deadline - Clock::now();
    if (left <= Clock::duration::zero()) break;
    auto secs = std::chrono::duration_cast<std::chrono::seconds>(left);
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(secs.count());
    ts.tv_nsec = static_cast<long>(std::chrono::nanoseconds(left - secs).count());
    gai_suspend(waitList, 1, &ts);  // EAI_AGAIN, EAI_INTR and 0 all loop back to the test
  }
  if (gai_error(&req->cb) != EAI_INPROGRESS) return finishedLookup(req);

  switch (gai_cancel(&req->cb)) {
    case EAI_CANCELED:
      freeRequest(req);
      break;
    case EAI_ALLDONE:
      return finishedLookup(req);  // it finished just as the deadline passed
    default:                       // EAI_NOTCANCELED: glibc's thread is still using it
      abandonRequest(req);
      break;
  }
  return base::fail(timeoutText, ETIMEDOUT);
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
