// Every way the status component reaches the machine, as one record of replaceable seams.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/time.h"

namespace varno::status {

// What a stat (following symbolic links) tells the probes.
struct FileStat {
  mode_t mode = 0;
  int64_t size = 0;
};

// One address of a network interface: 4 bytes (IPv4) or 16 bytes (IPv6); prefixLen is -1 for
// a bare address.
struct IfaceAddr {
  std::vector<uint8_t> ip;
  int prefixLen = -1;
};

// A resolver look-up is abandoned once the deadline has passed.
struct LookupContext {
  std::chrono::steady_clock::time_point deadline;
};

// The built-in values; tests compare against them to tell a replaced value from the default.
inline constexpr const char* kDefaultConfigPath = "/etc/varno/varno.yaml";
inline constexpr const char* kDefaultTLSDir = "/etc/varno/tls";
inline constexpr const char* kDefaultStateDir = "/var/lib/varno";
inline constexpr const char* kAgentVersion = VARNO_VERSION;  // the build's own version

// "${HOME}/.npmrc" as HOME stood when the process started ("/.npmrc" when unset or empty).
const std::string& npmrcPathAtStart();

struct Machine {
  using LookPathFn = std::function<base::Result<std::string>(const std::string& name)>;
  // Standard output of a program that exited 0; any other end is an error.
  using RunCmdFn = std::function<base::Result<std::string>(const std::string& name,
                                                           const std::vector<std::string>& args)>;
  // A missing file and a permission refusal are told apart by the error's errno.
  using StatFileFn = std::function<base::Result<FileStat>(const std::string& path)>;
  using ReadFileFn = std::function<base::Result<std::string>(const std::string& path)>;
  using NowFn = std::function<base::Time()>;
  using HostNameFn = std::function<base::Result<std::string>()>;
  // An unknown interface is an error; an interface without addresses gives an empty list.
  using IfaceAddrsFn = std::function<base::Result<std::vector<IfaceAddr>>(const std::string&)>;
  using ResolvedInstalledFn = std::function<bool()>;
  // Address texts (IPv4 and IPv6) of the name, or the resolver's error text.
  using LookupHostFn = std::function<base::Result<std::vector<std::string>>(
      const LookupContext& ctx, const std::string& host)>;

  LookPathFn lookPath;
  RunCmdFn runCmd;
  StatFileFn statFile;
  ReadFileFn readFile;
  NowFn now;
  HostNameFn hostName;
  IfaceAddrsFn ifaceAddrs;
  ResolvedInstalledFn resolvedInstalled;
  LookupHostFn lookupHost;

  std::string configPath = kDefaultConfigPath;
  std::string tlsDir = kDefaultTLSDir;
  std::string stateDir = kDefaultStateDir;
  std::string machineIDPath = "/etc/machine-id";
  std::string wazuhControlPath = "/var/ossec/bin/wazuh-control";
  std::string wazuhKeysPath = "/var/ossec/etc/client.keys";
  std::string pacmanConfPath = "/etc/pacman.conf";
  std::string dockerDaemonPath = "/etc/docker/daemon.json";
  std::string aptSourcesDir = "/etc/apt/sources.list.d";
  std::string npmrcPath = npmrcPathAtStart();
  std::string agentVersion = kAgentVersion;
  std::chrono::nanoseconds dnsTimeout = std::chrono::milliseconds(1500);
  std::vector<std::string> meshInterfaces = {"nebula0", "varno0"};

  // Every function object starts as the real operation.
  Machine();
};

// The process-wide seams that Gather() uses. Only tests replace members, and only while no
// gathering runs; readers on any thread need no lock.
Machine& machine();

// How long all the commands of one gathering may take together: with the DNS look-up's 1.5
// seconds on top, a gathering ends within about 10 seconds whatever hangs.
inline constexpr std::chrono::seconds kGatheringCommandsTimeout{8};

// While one lives, the commands that runCmdReal starts on the thread that made it share one
// deadline, and a program that timed out fails at once on its later calls instead of being
// started again: a wedged service manager costs a gathering one time-out, not one per query.
// Gather holds one for its whole run.
class GatheringCommands {
 public:
  explicit GatheringCommands(std::chrono::steady_clock::time_point deadline);
  ~GatheringCommands();
  GatheringCommands(const GatheringCommands&) = delete;
  GatheringCommands& operator=(const GatheringCommands&) = delete;

 private:
  friend base::Result<std::string> runCmdReal(const std::string& name,
                                              const std::vector<std::string>& args);
  std::chrono::steady_clock::time_point deadline_;
  std::set<std::string> timedOut_;
  GatheringCommands* outer_;
};

// The real operations behind the defaults, for callers that need one on its own.
// A program still running after 5 seconds (or at the deadline of the thread's GatheringCommands)
// is killed with all it started, and gives an error with errno ETIMEDOUT, as a failing one gives
// its own.
base::Result<std::string> runCmdReal(const std::string& name, const std::vector<std::string>& args);
base::Result<FileStat> statFileReal(const std::string& path);
base::Result<std::string> hostNameReal();
base::Result<std::vector<IfaceAddr>> ifaceAddrsReal(const std::string& name);
// The system resolver (nsswitch included), run on a thread of its own; a deadline that passes
// first gives the error "lookup <host>: timed out" and the look-up is left to finish alone.
// There is never more than one such thread: a caller that finds a look-up running waits for it
// up to its own deadline and takes its answer when it was for the same name, or else looks up
// its own name once it is done. A name holding a NUL byte is an error, never looked up.
base::Result<std::vector<std::string>> lookupHostReal(const LookupContext& ctx,
                                                      const std::string& host);

// The blocking resolver call that lookupHostReal runs on its thread; tests replace it with one
// that hangs. A thread keeps the one it started with.
using ResolveFn = std::function<base::Result<std::vector<std::string>>(const std::string& host)>;
extern ResolveFn resolveHost;

}  // namespace varno::status
