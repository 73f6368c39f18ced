/*
 * Checks the mesh probe against a FakeMachine filled per case with path entries, command outputs,
 * files and interface addresses. Its record of run commands shows which queries the probe made.
 * Cases cover ip's flag text, the operstate fallback, the choice of address and the order of
 * interfaces.
 */
#include <gtest/gtest.h>

#include "status/gather.h"
#include "status/test_machine.h"

namespace varno::status {
namespace {

using testing::FakeMachine;
using testing::v4;
using testing::v6;

struct FlagCase {
  const char* output;
  bool up;
};

TEST(InterfaceUp, ReadsTheUpFlagOfIpLinkShow) {
  const FlagCase cases[] = {
      {"5: nebula0: <POINTOPOINT,MULTICAST,NOARP,UP,LOWER_UP> mtu 1300 qdisc fq_codel\n", true},
      {"5: nebula0: <UP> mtu 1300\n", true},
      {"5: nebula0: <UP,LOWER_UP> mtu 1300\n", true},
      {"5: nebula0: <POINTOPOINT,MULTICAST,NOARP,LOWER_UP> mtu 1300 state DOWN\n", false},
      {"5: nebula0: <POINTOPOINT,MULTICAST,NOARP> mtu 1300 state DOWN\n", false},
      {"5: nebula0: <NO-CARRIER,BROADCAST,UP_X> state UP\n", false},
      {"", false},
  };
  for (const auto& c : cases) {
    FakeMachine f;
    f.onPath["ip"] = "/usr/sbin/ip";
    f.commands["ip link show nebula0"] = c.output;
    EXPECT_EQ(interfaceUp(f.m, "nebula0"), c.up) << c.output;
    // Exactly one ip query per check, whatever its answer.
    EXPECT_EQ(f.calls, std::vector<std::string>{"ip link show nebula0"});
  }
}

TEST(InterfaceUp, AFailingIpCommandIsDownWhateverItPrinted) {
  FakeMachine f;
  f.onPath["ip"] = "/usr/sbin/ip";
  f.commands["ip link show nebula0"] = "5: nebula0: <UP,LOWER_UP> mtu 1300\n";
  // The command fails even though output is set; the operstate file reading "up" shows that no
  // fallback follows a failed ip.
  f.failing.insert("ip link show nebula0");
  f.files["/sys/class/net/nebula0/operstate"] = "up\n";
  EXPECT_FALSE(interfaceUp(f.m, "nebula0"));
}

struct StateCase {
  std::optional<std::string> operstate;  // nullopt: no such directory
  bool up;
};

// Without ip, only an exact "down" after trimming is down: " down " is down, "DOWN" and an empty
// file are up, and a missing file is down.
TEST(InterfaceUp, WithoutIpEveryOperstateButDownIsUp) {
  const StateCase cases[] = {
      {"up\n", true},
      {"unknown\n", true},
      {"dormant\n", true},
      {"lowerlayerdown\n", true},
      {"", true},
      {"down\n", false},
      {" down \n", false},
      {"DOWN\n", true},
      {std::nullopt, false},
  };
  for (const auto& c : cases) {
    FakeMachine f;
    if (c.operstate) f.files["/sys/class/net/varno0/operstate"] = *c.operstate;
    EXPECT_EQ(interfaceUp(f.m, "varno0"), c.up) << c.operstate.value_or("<missing>");
    EXPECT_TRUE(f.calls.empty()) << "no command may run without ip";
  }
}

TEST(InterfaceIPv4, TakesTheFirstIPv4AddressInOrder) {
  FakeMachine f;
  std::vector<uint8_t> ll = {0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  std::vector<uint8_t> mapped = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 192, 168, 100, 7};
  std::vector<uint8_t> almostMapped = {0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0xff, 0xff, 10, 0, 0, 1};
  f.interfaces["v6-then-v4"] = {v6(ll), v4(10, 42, 0, 5, 16), v4(10, 42, 0, 6, 16)};
  f.interfaces["mapped"] = {v6(ll), v6(mapped, 120), v4(10, 1, 1, 1)};
  f.interfaces["not-mapped"] = {v6(almostMapped), v4(10, 1, 1, 1)};
  f.interfaces["v6-only"] = {v6(ll)};
  // A bare address (prefixLen -1) is used like any other.
  f.interfaces["bare"] = {IfaceAddr{{172, 16, 0, 9}, -1}};
  f.interfaces["none"] = {};

  EXPECT_EQ(interfaceIPv4(f.m, "v6-then-v4"), "10.42.0.5");
  EXPECT_EQ(interfaceIPv4(f.m, "mapped"), "192.168.100.7");
  EXPECT_EQ(interfaceIPv4(f.m, "not-mapped"), "10.1.1.1");
  EXPECT_EQ(interfaceIPv4(f.m, "v6-only"), "");
  EXPECT_EQ(interfaceIPv4(f.m, "bare"), "172.16.0.9");
  EXPECT_EQ(interfaceIPv4(f.m, "none"), "");
  // An unknown interface is an error from ifaceAddrs and gives "".
  EXPECT_EQ(interfaceIPv4(f.m, "missing"), "");
}

TEST(GatherNebula, ReportsTheFirstMeshInterfaceThatIsUp) {
  const char* up = "<POINTOPOINT,UP,LOWER_UP>";
  {
    FakeMachine f;
    f.onPath["ip"] = "/usr/sbin/ip";
    f.commands["ip link show nebula0"] = up;
    f.commands["ip link show varno0"] = up;
    f.interfaces["nebula0"] = {v4(10, 7, 0, 1)};
    f.interfaces["varno0"] = {v4(10, 8, 0, 1)};
    NebulaStatus s = gatherNebula(f.m);
    EXPECT_TRUE(s.Up);
    EXPECT_EQ(s.Interface, "nebula0");
    EXPECT_EQ(s.IP, "10.7.0.1");
    EXPECT_EQ(s.Service, "");
    // The loop stops at nebula0, so varno0 is never queried.
    EXPECT_EQ(f.calls, std::vector<std::string>{"ip link show nebula0"});
  }
  {
    FakeMachine f;  // nebula0 missing: ip fails for it
    f.onPath["ip"] = "/usr/sbin/ip";
    f.commands["ip link show varno0"] = up;
    f.interfaces["varno0"] = {v4(10, 8, 0, 1)};
    NebulaStatus s = gatherNebula(f.m);
    EXPECT_TRUE(s.Up);
    EXPECT_EQ(s.Interface, "varno0");
    EXPECT_EQ(s.IP, "10.8.0.1");
    EXPECT_EQ(f.calls, (std::vector<std::string>{"ip link show nebula0", "ip link show varno0"}));
  }
  {
    // ip is not on the path, so "unknown" in operstate counts as up, and with no IPv4 address the
    // IP stays empty.
    FakeMachine f;  // up with IPv6 only
    f.files["/sys/class/net/nebula0/operstate"] = "unknown\n";
    f.interfaces["nebula0"] = {v6({0xfd, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1})};
    NebulaStatus s = gatherNebula(f.m);
    EXPECT_TRUE(s.Up);
    EXPECT_EQ(s.Interface, "nebula0");
    EXPECT_EQ(s.IP, "");
  }
  {
    // varno0 has no operstate file, so it is down as well.
    FakeMachine f;  // nothing up
    f.files["/sys/class/net/nebula0/operstate"] = "down\n";
    NebulaStatus s = gatherNebula(f.m);
    EXPECT_FALSE(s.Up);
    EXPECT_EQ(s.Interface, "");
    EXPECT_EQ(s.IP, "");
  }
}

TEST(GatherNebula, FollowsAReplacedInterfaceList) {
  FakeMachine f;
  f.m.meshInterfaces = {"mesh9"};
  // nebula0 is up but absent from the replaced list, so it is never checked.
  f.files["/sys/class/net/nebula0/operstate"] = "up\n";
  f.files["/sys/class/net/mesh9/operstate"] = "up\n";
  EXPECT_EQ(gatherNebula(f.m).Interface, "mesh9");
}

}  // namespace
}  // namespace varno::status
