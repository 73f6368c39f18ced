#include "status/machine.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "base/file.h"
#include "base/process.h"
#include "base/text.h"
#include "scoped_override.h"
#include "support.h"
#include "unprivileged.h"

namespace varno::status {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;
using varno::testing::ScopedEnv;
using varno::testing::ScopedOverride;
using varno::testing::TempDir;

TEST(MachineDefaults, HoldTheBuiltInValues) {
  Machine m;
  EXPECT_EQ(m.configPath, "/etc/varno/varno.yaml");
  EXPECT_EQ(m.tlsDir, "/etc/varno/tls");
  EXPECT_EQ(m.stateDir, "/var/lib/varno");
  EXPECT_EQ(m.machineIDPath, "/etc/machine-id");
  EXPECT_EQ(m.wazuhControlPath, "/var/ossec/bin/wazuh-control");
  EXPECT_EQ(m.wazuhKeysPath, "/var/ossec/etc/client.keys");
  EXPECT_EQ(m.pacmanConfPath, "/etc/pacman.conf");
  EXPECT_EQ(m.dockerDaemonPath, "/etc/docker/daemon.json");
  EXPECT_EQ(m.aptSourcesDir, "/etc/apt/sources.list.d");
  EXPECT_EQ(m.agentVersion, "0.9.5");
  EXPECT_EQ(m.dnsTimeout, milliseconds(1500));
  EXPECT_EQ(m.meshInterfaces, (std::vector<std::string>{"nebula0", "varno0"}));
}

// HOME counts as it stood when the process started; the child run checks an unset HOME.
TEST(MachineDefaults, NpmrcPathFollowsHomeAtStartOnly) {
  if (const char* want = std::getenv("VARNO_TEST_NPMRC_CHILD")) {
    EXPECT_EQ(machine().npmrcPath, want);
    EXPECT_EQ(Machine().npmrcPath, want);
    return;
  }
  const char* home = std::getenv("HOME");
  std::string atStart = std::string(home ? home : "") + "/.npmrc";
  {
    ScopedEnv later("HOME", "/somewhere/else");
    EXPECT_EQ(machine().npmrcPath, atStart);
    EXPECT_EQ(Machine().npmrcPath, atStart);
  }
  for (std::optional<std::string> childHome :
       {std::optional<std::string>(), std::optional<std::string>(""),
        std::optional<std::string>("/home/ada")}) {
    ScopedEnv h("HOME", childHome);
    std::string want = childHome.value_or("") + "/.npmrc";
    ScopedEnv marker("VARNO_TEST_NPMRC_CHILD", want);
    auto r = base::runCombined(
        {"/proc/self/exe", "--gtest_filter=MachineDefaults.NpmrcPathFollowsHomeAtStartOnly"});
    EXPECT_TRUE(r.ok()) << want << "\n" << r.output;
  }
}

TEST(ScopedOverride, ReplacesOneSeamAndRestoresIt) {
  Machine m;
  {
    ScopedOverride path(m.configPath, "/tmp/other.yaml");
    ScopedOverride run(
        m.runCmd,
        [](const std::string&, const std::vector<std::string>&) -> base::Result<std::string> {
          return std::string("canned");
        });
    EXPECT_EQ(m.configPath, "/tmp/other.yaml");
    EXPECT_EQ(m.runCmd("anything", {}).value(), "canned");
    EXPECT_EQ(m.tlsDir, "/etc/varno/tls");
  }
  EXPECT_EQ(m.configPath, "/etc/varno/varno.yaml");
  auto r = m.runCmd("/nonexistent/program", {});
  EXPECT_FALSE(r.has_value());
}

TEST(RunCmdReal, GivesStandardOutputOnlyAndFailsOnAnyUnsuccessfulEnd) {
  ::testing::internal::CaptureStderr();
  auto ok = runCmdReal("sh", {"-c", "echo active; echo noise >&2"});
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  ASSERT_TRUE(ok.has_value()) << ok.error().message;
  EXPECT_EQ(*ok, "active\n");

  EXPECT_FALSE(runCmdReal("sh", {"-c", "echo active; exit 1"}).has_value());
  EXPECT_FALSE(runCmdReal("sh", {"-c", "kill -TERM $$"}).has_value());
  EXPECT_FALSE(runCmdReal("no-such-program-anywhere", {}).has_value());
  EXPECT_FALSE(runCmdReal("/no/such/program", {}).has_value());

  auto stdinIsNull = runCmdReal("sh", {"-c", "cat; echo end"});
  ASSERT_TRUE(stdinIsNull.has_value());
  EXPECT_EQ(*stdinIsNull, "end\n");
}

// Within one gathering a program that timed out is not started again, and once the
// gathering's deadline has passed no program is; every such call fails as a time-out. Outside
// a gathering each call stands on its own again.
TEST(RunCmdReal, TheCommandsOfAGatheringShareOneDeadline) {
  TempDir dir;
  const std::string log = dir.path() + "/started";
  for (const auto& [name, body] :
       {std::pair<std::string, std::string>{"hang", "exec sleep 60"}, {"answer", "echo active"}}) {
    const std::string path =
        dir.write("bin/" + name, "#!/bin/sh\necho \"${0##*/}\" >>'" + log + "'\n" + body + "\n");
    ASSERT_EQ(chmod(path.c_str(), 0755), 0);
  }
  ScopedEnv path("PATH", dir.path() + "/bin:/usr/bin:/bin");
  auto started = [&] { return base::split(base::trim(base::readFile(log).value_or("")), '\n'); };
  {
    GatheringCommands gathering(steady_clock::now() + std::chrono::seconds(2));
    EXPECT_EQ(runCmdReal("answer", {}).value_or("?"), "active\n");
    for (int call = 0; call < 2; ++call) {
      auto hung = runCmdReal("hang", {});
      ASSERT_FALSE(hung.has_value());
      EXPECT_EQ(hung.error().sysErrno, ETIMEDOUT) << hung.error().message;
    }
    auto late = runCmdReal("answer", {});
    ASSERT_FALSE(late.has_value());
    EXPECT_EQ(late.error().sysErrno, ETIMEDOUT) << late.error().message;
  }
  EXPECT_EQ(started(), (std::vector<std::string>{"answer", "hang"}));

  EXPECT_EQ(runCmdReal("answer", {}).value_or("?"), "active\n");
  EXPECT_EQ(started(), (std::vector<std::string>{"answer", "hang", "answer"}));
}

TEST(StatFileReal, TellsAMissingFileFromAPermissionRefusal) {
  TempDir dir;
  std::string file = dir.write("inner/control", "x");
  ASSERT_EQ(chmod((dir.path() + "/inner").c_str(), 0700), 0);

  auto present = statFileReal(file);
  ASSERT_TRUE(present.has_value());
  EXPECT_TRUE(S_ISREG(present->mode));
  EXPECT_EQ(present->size, 1);

  auto missing = statFileReal(dir.path() + "/nothing");
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(missing.error().notFound());
  EXPECT_FALSE(missing.error().permissionDenied());

  // Someone else's directory that refuses a look inside.
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  EXPECT_TRUE(varno::testing::runUnprivileged([&] {
    auto r = statFileReal(file);
    return !r.has_value() && r.error().permissionDenied() && !r.error().notFound();
  }));
}

TEST(IfaceAddrsReal, ListsTheLoopbackAndRejectsAnUnknownName) {
  auto lo = ifaceAddrsReal("lo");
  ASSERT_TRUE(lo.has_value()) << lo.error().message;
  bool found = false;
  for (const auto& a : *lo) {
    if (a.ip == std::vector<uint8_t>{127, 0, 0, 1}) {
      found = true;
      EXPECT_EQ(a.prefixLen, 8);
    }
  }
  EXPECT_TRUE(found);
  EXPECT_FALSE(ifaceAddrsReal("no-such-if0").has_value());
}

TEST(HostNameReal, GivesTheKernelHostName) {
  auto h = hostNameReal();
  ASSERT_TRUE(h.has_value());
  EXPECT_FALSE(h->empty());
}

TEST(LookupHostReal, ResolvesFromTheHostsFileWithinTheDeadline) {
  auto r = lookupHostReal(LookupContext{steady_clock::now() + milliseconds(1500)}, "localhost");
  ASSERT_TRUE(r.has_value()) << r.error().message;
  EXPECT_NE(std::find(r->begin(), r->end(), "127.0.0.1"), r->end());
  // One entry per address, however many socket types the resolver knows.
  std::vector<std::string> sorted = *r;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
}

TEST(LookupHostReal, APassedDeadlineGivesTheTimeOutText) {
  auto r = lookupHostReal(LookupContext{steady_clock::now() - milliseconds(1)}, "localhost");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message, "lookup localhost: timed out");
}

TEST(LookupHostReal, DeadlinesThatPassMidRequestAbandonItSafely) {
  // Deadlines so short that the look-up is still starting or running when they pass, or
  // finishes just as they do: each answer is either the addresses or the time-out, and
  // nothing is freed while the resolving thread still uses it (the sanitizer build watches
  // that).
  int timeouts = 0;
  for (int i = 0; i < 200; ++i) {
    auto deadline = steady_clock::now() + std::chrono::microseconds(i % 20);
    auto r = lookupHostReal(LookupContext{deadline}, "localhost");
    if (r.has_value()) {
      EXPECT_NE(std::find(r->begin(), r->end(), "127.0.0.1"), r->end());
    } else {
      EXPECT_EQ(r.error().message, "lookup localhost: timed out");
      ++timeouts;
    }
  }
  EXPECT_GT(timeouts, 0);
}

// A resolver held at a gate, as a slow or stuck NSS module holds a look-up; it answers each
// name with an address of its own once the gate opens.
struct GatedResolver {
  struct Gate {
    std::mutex mu;
    std::condition_variable cv;
    bool open = false;
    std::vector<std::string> names;
  };
  ~GatedResolver() { open(); }  // nothing stays stranded when a test fails half-way

  std::shared_ptr<Gate> gate = std::make_shared<Gate>();
  ScopedOverride<ResolveFn> hold{
      resolveHost, [g = gate](const std::string& host) -> base::Result<std::vector<std::string>> {
        std::unique_lock lock(g->mu);
        g->names.push_back(host);
        g->cv.wait(lock, [&] { return g->open; });
        return std::vector<std::string>{host == "fleet" ? "10.42.0.1" : "10.42.0.2"};
      }};

  std::vector<std::string> names() {
    std::lock_guard lock(gate->mu);
    return gate->names;
  }
  void open() {
    {
      std::lock_guard lock(gate->mu);
      gate->open = true;
    }
    gate->cv.notify_all();
  }
  // Opens the gate `after` from now, from another thread.
  std::thread openAfter(milliseconds after) {
    return std::thread([this, after] {
      std::this_thread::sleep_for(after);
      open();
    });
  }

  // Starts a look-up of "fleet" that hangs at the gate; its caller gives up at once.
  void startHungLookUp() {
    // A look-up of an earlier test may still be ending: try until the hung one has started.
    for (auto until = steady_clock::now() + std::chrono::seconds(10);
         names().empty() && steady_clock::now() < until;) {
      auto first = lookupHostReal(LookupContext{steady_clock::now() + milliseconds(50)}, "fleet");
      ASSERT_FALSE(first.has_value());
      EXPECT_EQ(first.error().message, "lookup fleet: timed out");
    }
    ASSERT_EQ(names(), std::vector<std::string>{"fleet"});
  }
};

// A resolver that hangs (a stuck NSS module) strands its thread; while it does, no other
// look-up starts, and a gathering whose deadline passes meanwhile reports the time-out. Once it
// ends, look-ups run again.
TEST(LookupHostReal, AHungLookUpStrandsOneThreadAtMost) {
  GatedResolver resolver;
  ASSERT_NO_FATAL_FAILURE(resolver.startHungLookUp());
  for (const char* host : {"fleet", "other"}) {
    auto next = lookupHostReal(LookupContext{steady_clock::now() + milliseconds(100)}, host);
    ASSERT_FALSE(next.has_value());
    EXPECT_EQ(next.error().message, "lookup " + std::string(host) + ": timed out");
  }
  EXPECT_EQ(resolver.names(), std::vector<std::string>{"fleet"});

  resolver.open();
  auto again =
      lookupHostReal(LookupContext{steady_clock::now() + std::chrono::seconds(10)}, "other");
  ASSERT_TRUE(again.has_value()) << again.error().message;
  EXPECT_EQ(*again, std::vector<std::string>{"10.42.0.2"});
  EXPECT_EQ(resolver.names(), (std::vector<std::string>{"fleet", "other"}));
}

// A gathering that finds a look-up already running (the refresh loop's, when the user's fix
// asks for a fresh report) waits for it up to its own deadline: the same name takes that
// look-up's answer, another name is looked up once it is done.
TEST(LookupHostReal, ALookUpInFlightIsWaitedForUpToTheCallersDeadline) {
  struct Case {
    std::string host;
    std::vector<std::string> answer;
    std::vector<std::string> lookedUp;
  } cases[] = {
      {"fleet", {"10.42.0.1"}, {"fleet"}},
      {"other", {"10.42.0.2"}, {"fleet", "other"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    GatedResolver resolver;
    ASSERT_NO_FATAL_FAILURE(resolver.startHungLookUp());
    std::thread opener = resolver.openAfter(milliseconds(500));
    auto r = lookupHostReal(LookupContext{steady_clock::now() + std::chrono::seconds(10)}, c.host);
    opener.join();
    ASSERT_TRUE(r.has_value()) << r.error().message;
    EXPECT_EQ(*r, c.answer);
    EXPECT_EQ(resolver.names(), c.lookedUp);
  }
}

}  // namespace
}  // namespace varno::status
