/*
 * Tests Load end to end by writing each YAML text into a fresh temp dir and loading it. One table
 * holds texts that must load, each with a check on the record. Another holds texts that must fail:
 * validation failures with their exact message, decoder failures only by the kind of message. The
 * last test shows read errors coming back exactly as base::readFile gives them.
 */
#include "config/config.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "base/file.h"
#include "support.h"

namespace varno::config {
namespace {

using testing::TempDir;

// This is the tail validate adds to each invalid-role message: kValidRoles in order, separated by
// blanks, inside brackets.
constexpr const char* kRoles = "must be one of [server cabinet laptop dev]";

// The dir and its file go away on return, after Load has already read the file.
base::Result<Config> loadText(const std::string& yaml) {
  TempDir dir;
  return Load(dir.write("varno.yaml", yaml));
}

// Each key has a distinct value, and the booleans mix true and false, so a key decoded into the
// wrong field fails a comparison.
TEST(ConfigLoad, DecodesEveryFieldFromItsOwnKey) {
  auto c = loadText(R"(provision_url: https://ca.example
role: cabinet
state_dir: /srv/state
tls_dir: /srv/tls
nebula_dir: /etc/nebula
manage_nebula: false
nebula_iface: nebula1
coredns_ip: 10.0.0.53
nebula_service: nebula.service
rotation:
  interval: 24h
  renew_before: 720h
update:
  enabled: true
  channel: beta
  interval: 6h
telemetry:
  enabled: false
  level: system
  prometheus_remote_write: https://prom.example/write
  loki_push: https://loki.example/push
  journal_max_age: 12h
  wazuh_self_metrics_path: /w
  nebula_self_metrics_path: /n
trust:
  enabled: false
  manage_dns: true
  dns_probe: probe.example
)");
  ASSERT_TRUE(c.has_value()) << c.error().message;
  EXPECT_EQ(c->ProvisionURL, "https://ca.example");
  EXPECT_EQ(c->Role, "cabinet");
  EXPECT_EQ(c->StateDir, "/srv/state");
  EXPECT_EQ(c->TLSDir, "/srv/tls");
  EXPECT_EQ(c->NebulaDir, "/etc/nebula");
  EXPECT_EQ(c->ManageNebula, std::optional<bool>(false));
  EXPECT_EQ(c->NebulaIface, "nebula1");
  EXPECT_EQ(c->CoreDNSIP, "10.0.0.53");
  EXPECT_EQ(c->NebulaService, "nebula.service");
  EXPECT_EQ(c->Rotation.Interval, "24h");
  EXPECT_EQ(c->Rotation.RenewBefore, "720h");
  EXPECT_EQ(c->Update.Enabled, std::optional<bool>(true));
  EXPECT_EQ(c->Update.Channel, "beta");
  EXPECT_EQ(c->Update.Interval, "6h");
  EXPECT_EQ(c->Telemetry.Enabled, std::optional<bool>(false));
  EXPECT_EQ(c->Telemetry.Level, "system");
  EXPECT_EQ(c->Telemetry.PrometheusRemoteWrite, "https://prom.example/write");
  EXPECT_EQ(c->Telemetry.LokiPush, "https://loki.example/push");
  EXPECT_EQ(c->Telemetry.JournalMaxAge, "12h");
  EXPECT_EQ(c->Telemetry.WazuhSelfMetricsPath, "/w");
  EXPECT_EQ(c->Telemetry.NebulaSelfMetricsPath, "/n");
  EXPECT_EQ(c->Trust.Enabled, std::optional<bool>(false));
  EXPECT_EQ(c->Trust.ManageDNS, std::optional<bool>(true));
  EXPECT_EQ(c->Trust.DNSProbe, "probe.example");
}

struct LoadsCase {
  const char* name;
  const char* yaml;
  std::function<void(const Config&)> check;
};

class ConfigLoads : public ::testing::TestWithParam<LoadsCase> {};

// The decoder's message is shown if the text fails to load, before the row's check sees the
// record.
TEST_P(ConfigLoads, Decodes) {
  auto c = loadText(GetParam().yaml);
  ASSERT_TRUE(c.has_value()) << c.error().message;
  GetParam().check(*c);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConfigLoads,
    ::testing::Values(
        LoadsCase{"UnknownKeysAtEveryLevelAreIgnored",
                  "role: server\nfuture: [1, 2]\nupdate:\n  channel: beta\n  mirror: {a: b}\n"
                  "rotation: {x: 1}\ntelemetry: {extra: [x]}\ntrust: {other: true}\n"
                  "newsection:\n  deep: {deeper: 1}\n",
                  [](const Config& c) {
                    // decodeMapping skips keys no slot names, at the top level and inside each
                    // section, even when their value is a list or a mapping.
                    EXPECT_EQ(c.Role, "server");
                    EXPECT_EQ(c.Update.Channel, "beta");
                    EXPECT_FALSE(c.Update.Enabled.has_value());
                  }},
        LoadsCase{"UpdateEnabledFalseIsPresent", "role: laptop\nupdate:\n  enabled: false\n",
                  [](const Config& c) { EXPECT_EQ(c.Update.Enabled, std::optional(false)); }},
        LoadsCase{"AbsentBooleansStayAbsent", "role: laptop\nupdate:\n  channel: stable\n",
                  [](const Config& c) {
                    // Absent booleans must stay nullopt rather than false, so the effective values
                    // can still fall back past the file.
                    EXPECT_FALSE(c.Update.Enabled.has_value());
                    EXPECT_FALSE(c.ManageNebula.has_value());
                    EXPECT_FALSE(c.Telemetry.Enabled.has_value());
                    EXPECT_FALSE(c.Trust.Enabled.has_value());
                    EXPECT_FALSE(c.Trust.ManageDNS.has_value());
                  }},
        LoadsCase{"DevPassesAlthoughNoViewOffersIt", "role: dev\n",
                  [](const Config& c) { EXPECT_EQ(c.Role, "dev"); }},
        LoadsCase{"EmptyTlsDirStaysEmpty", "role: server\ntls_dir: \"\"\n",
                  [](const Config& c) { EXPECT_EQ(c.TLSDir, ""); }},
        LoadsCase{"AbsentTlsDirStaysEmpty", "role: server\n",
                  [](const Config& c) {
                    // Missing text fields are empty strings.
                    EXPECT_EQ(c.TLSDir, "");
                    EXPECT_EQ(c.StateDir, "");
                    EXPECT_EQ(c.Update.Channel, "");
                  }},
        LoadsCase{"BadDurationLoadsAsText", "role: server\nrotation:\n  renew_before: soon\n",
                  [](const Config& c) { EXPECT_EQ(c.Rotation.RenewBefore, "soon"); }},
        LoadsCase{"ScalarsAreTakenAsTheirText",
                  "role: server\nupdate:\n  channel: 1\ncoredns_ip: 10.0.0.1\nnebula_iface: true\n",
                  [](const Config& c) {
                    // decodeText takes any scalar as its text, so a number and a boolean word come
                    // back as written.
                    EXPECT_EQ(c.Update.Channel, "1");
                    EXPECT_EQ(c.NebulaIface, "true");
                  }},
        LoadsCase{"TextsAreNotTrimmed", "role: server\nupdate:\n  channel: \"beta \"\n",
                  [](const Config& c) { EXPECT_EQ(c.Update.Channel, "beta "); }},
        LoadsCase{"NullLeavesFieldsEmptyAndAbsent",
                  "role: server\nstate_dir:\nmanage_nebula: ~\nupdate: null\ntrust:\n"
                  "telemetry:\n  enabled: null\n  level:\n",
                  [](const Config& c) {
                    // A null written as empty, ~ or null leaves a text empty and a boolean absent.
                    // A null section such as update counts as an empty mapping.
                    EXPECT_EQ(c.StateDir, "");
                    EXPECT_FALSE(c.ManageNebula.has_value());
                    EXPECT_FALSE(c.Update.Enabled.has_value());
                    EXPECT_FALSE(c.Telemetry.Enabled.has_value());
                    EXPECT_EQ(c.Telemetry.Level, "");
                  }},
        // The YAML reader's own boolean words (yes/no, on/off, y/n) are accepted.
        LoadsCase{"YamlBooleanWords",
                  "role: server\nmanage_nebula: yes\nupdate: {enabled: off}\n"
                  "trust: {enabled: True, manage_dns: FALSE}\n",
                  [](const Config& c) {
                    // Capitalised forms such as True and FALSE decode too.
                    EXPECT_EQ(c.ManageNebula, std::optional(true));
                    EXPECT_EQ(c.Update.Enabled, std::optional(false));
                    EXPECT_EQ(c.Trust.Enabled, std::optional(true));
                    EXPECT_EQ(c.Trust.ManageDNS, std::optional(false));
                  }},
        LoadsCase{"OnlyTheFirstDocumentCounts", "role: cabinet\n---\nrole: nonsense\n",
                  [](const Config& c) { EXPECT_EQ(c.Role, "cabinet"); }},
        LoadsCase{"Utf8TextsKeptByteForByte", "role: server\nnebula_dir: \"/etc/nébula\"\n",
                  [](const Config& c) {
                    // The é is kept as its two UTF-8 bytes.
                    EXPECT_EQ(c.NebulaDir,
                              "/etc/n\xc3\xa9"
                              "bula");
                  }}),
    [](const auto& info) { return std::string(info.param.name); });

struct FailsCase {
  const char* name;
  const char* yaml;
  std::string message;  // exact text; empty means "some decoder error"
};

class ConfigFails : public ::testing::TestWithParam<FailsCase> {};

// An empty message marks a decoder failure. It must have the "config: " prefix and be neither of
// validate's messages, which shows the wrong kind stopped Load before validation.
TEST_P(ConfigFails, GivesNoRecord) {
  auto c = loadText(GetParam().yaml);
  ASSERT_FALSE(c.has_value());
  if (GetParam().message.empty()) {
    EXPECT_TRUE(c.error().message.starts_with("config: ")) << c.error().message;
    EXPECT_NE(c.error().message, "config: role is required");
    EXPECT_FALSE(c.error().message.starts_with("config: invalid role"));
  } else {
    EXPECT_EQ(c.error().message, GetParam().message);
  }
}

// An empty file, or one with only comments, gives a null root, which counts as an empty mapping,
// so only the role is missing. Roles must match exactly, with no trimming or case folding, and
// quoteLiteral escapes the quote and the tab.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConfigFails,
    ::testing::Values(
        FailsCase{"EmptyFile", "", "config: role is required"},
        FailsCase{"OnlyComments", "# role: server\n   # nothing\n", "config: role is required"},
        FailsCase{"NoRoleButEverythingElse",
                  "provision_url: https://ca.example\nstate_dir: /s\nupdate: {enabled: true}\n",
                  "config: role is required"},
        FailsCase{"EmptyRole", "role: \"\"\n", "config: role is required"},
        FailsCase{"CapitalisedRole", "role: Server\n",
                  std::string("config: invalid role \"Server\", ") + kRoles},
        FailsCase{"RoleWithLeadingBlank", "role: \" server\"\n",
                  std::string("config: invalid role \" server\", ") + kRoles},
        FailsCase{"UnknownRole", "role: admin\n",
                  std::string("config: invalid role \"admin\", ") + kRoles},
        FailsCase{"RoleWithQuoteAndControl", "role: \"a\\\"b\\tc\"\n",
                  std::string("config: invalid role \"a\\\"b\\tc\", ") + kRoles},
        // A wrong kind fails the whole file, even where the role itself is right.
        FailsCase{"MappingWhereTextExpected", "role: server\nstate_dir: {a: b}\n", ""},
        FailsCase{"ListWhereTextExpected", "role: server\nupdate:\n  channel: [beta]\n", ""},
        FailsCase{"MappingAsRole", "role: {name: server}\n", ""},
        FailsCase{"ListWhereBooleanExpected", "role: server\nmanage_nebula: [true]\n", ""},
        FailsCase{"NonBooleanWhereBooleanExpected", "role: server\ntrust:\n  enabled: maybe\n", ""},
        FailsCase{"NumberWhereBooleanExpected", "role: server\nupdate: {enabled: 1}\n", ""},
        FailsCase{"PlainValueWhereSectionExpected", "role: server\nupdate: yes\n", ""},
        FailsCase{"ListWhereSectionExpected", "role: server\ntelemetry: [level]\n", ""},
        FailsCase{"ListAsDocument", "- role: server\n", ""},
        FailsCase{"ScalarAsDocument", "server\n", ""},
        FailsCase{"InvalidYaml", "role: [server\n", ""},
        FailsCase{"BadIndentation", "role: server\n  update: x\n channel: y\n", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// A missing file and a directory both fail to read. Load must give readFile's message and errno,
// and notFound must hold for the missing file.
TEST(ConfigLoad, ReadErrorsArePassedOnUnchanged) {
  TempDir dir;
  const std::string missing = dir.path() + "/nope.yaml";
  for (const std::string& path : {missing, dir.path()}) {
    auto c = Load(path);
    ASSERT_FALSE(c.has_value()) << path;
    auto direct = base::readFile(path);
    ASSERT_FALSE(direct.has_value());
    EXPECT_EQ(c.error().message, direct.error().message);
    EXPECT_EQ(c.error().sysErrno, direct.error().sysErrno);
  }
  EXPECT_TRUE(Load(missing).error().notFound());
}

}  // namespace
}  // namespace varno::config
