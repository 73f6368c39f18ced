/*
 * Table tests for the status view's text: header title and subtitle, the shape of the four
 * sections, each box's rows, certificate thresholds and dates, last-run words and the small word
 * helpers. Rows are compared whole through the defaulted ==, so key, value and state all count.
 * Tests that print local times pin TZ with LocalZone, so their results don't depend on the host's
 * zone.
 */
#include "panel/status_model.h"

#include <gtest/gtest.h>
#include <time.h>

#include <optional>

#include "support.h"

namespace varno::panel {
namespace {

using status::CertInfo;
using status::LastRun;
using status::StatusReport;
using status::Step;

// Must match the separator in status_model.cc character for character.
const std::string kDot = "  \u00b7  ";

// The local zone for one test: TZ is set and re-read, then restored and re-read.
class LocalZone {
 public:
  // tzset makes the C library read the new TZ before any local time is computed.
  explicit LocalZone(const char* tz) : env_(std::in_place, "TZ", tz) { tzset(); }
  ~LocalZone() {
    env_.reset();
    tzset();
  }

 private:
  std::optional<testing::ScopedEnv> env_;
};

TEST(StatusModelHeader, Title) {
  struct Case {
    std::string display, host, alias, want;
  };
  const Case cases[] = {
      {"Front desk", "pc-17", "Front desk", "Front desk  (pc-17)"},
      {"pc-17", "pc-17", "pc-17", "pc-17"},            // alias equals host name
      {"pc-17", "pc-17", "", "pc-17"},                 // no alias
      {"Front desk", "", "Front desk", "Front desk"},  // no host name to show
      {"", "pc-17", "", "pc-17"},
      {"", "", "", "This machine"},
      {"", "", "Front desk", "This machine"},
      {"PC-17", "pc-17", "PC-17", "PC-17  (pc-17)"},  // exact comparison
  };
  for (const Case& c : cases) {
    StatusReport r;
    r.Identity.DisplayName = c.display;
    r.Identity.Hostname = c.host;
    r.Identity.Alias = c.alias;
    EXPECT_EQ(header(r).Title, c.want) << c.display << "|" << c.host << "|" << c.alias;
  }
}

// Parts join with kDot in the order role, owner, agent version; empty parts are skipped.
TEST(StatusModelHeader, Subtitle) {
  struct Case {
    std::string role, owner, version, want;
  };
  const Case cases[] = {
      {"laptop", "", "1.4.2", "laptop" + kDot + "agent 1.4.2"},
      {"server", "ops@example.org", "1.4.2",
       "server" + kDot + "ops@example.org" + kDot + "agent 1.4.2"},
      {"", "ana", "", "ana"},
      {"", "", "2.0", "agent 2.0"},
      {"dev", "ana", "", "dev" + kDot + "ana"},
      {"", "", "", ""},
  };
  for (const Case& c : cases) {
    StatusReport r;
    r.Identity.Role = c.role;
    r.Identity.Owner = c.owner;
    r.Identity.Version = c.version;
    // A different report role shows that the subtitle ignores it.
    r.Role = "cabinet";  // the subtitle speaks of the identity's role only
    EXPECT_EQ(header(r).Subtitle, c.want) << c.role << "|" << c.owner << "|" << c.version;
  }
}

// A default report gives the full shape. With no last run, Agent has three rows.
TEST(StatusModelSections, ShapeWithoutAndWithLastRun) {
  StatusReport r;
  auto s = sections(r);
  ASSERT_EQ(s.size(), 4u);
  const std::pair<const char*, const char*> titles[] = {{"Network", "network"},
                                                        {"Certificates", "certificate"},
                                                        {"Monitoring", "monitoring"},
                                                        {"Agent", "agent"}};
  const std::vector<std::vector<std::string>> keys = {
      {"Mesh", "DNS"}, {"Client", "Host"}, {"Telemetry", "Wazuh"}, {"Service", "Updates", "Repos"}};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(s[i].Title, titles[i].first);
    EXPECT_EQ(s[i].Icon, titles[i].second);
    ASSERT_EQ(s[i].Rows.size(), keys[i].size()) << s[i].Title;
    for (size_t j = 0; j < keys[i].size(); ++j) EXPECT_EQ(s[i].Rows[j].Key, keys[i][j]);
  }

  // UTC0 is a POSIX zone with zero offset, so the default last run's zero time prints with no
  // shift, and no steps means all ok.
  LocalZone zone("UTC0");
  r.LastRun = LastRun{};
  s = sections(r);
  ASSERT_EQ(s[3].Rows.size(), 4u);
  EXPECT_EQ(s[3].Rows[3], (row{"Last run", "0001-01-01 00:00" + kDot + "all steps ok", "ok"}));
}

// Mesh depends on Up alone. DNS checks Checked first, so an unchecked probe reads "not checked"
// even when healthy. An empty interface or probe is pasted in as is.
TEST(StatusModelSections, NetworkRows) {
  struct Case {
    bool up;
    std::string iface;
    bool checked, healthy;
    std::string probe;
    row mesh, dns;
  };
  const Case cases[] = {
      {true,
       "nebula1",
       false,
       true,
       "ca.varno.internal",
       {"Mesh", "up on nebula1", "ok"},
       {"DNS", "not checked", "info"}},
      {false,
       "nebula1",
       true,
       true,
       "ca.varno.internal",
       {"Mesh", "down", "fail"},
       {"DNS", "ca.varno.internal resolves", "ok"}},
      {false,
       "",
       true,
       false,
       "ca.varno.internal",
       {"Mesh", "down", "fail"},
       {"DNS", "ca.varno.internal does not resolve", "warn"}},
      {true, "", true, true, "", {"Mesh", "up on ", "ok"}, {"DNS", " resolves", "ok"}},
      {true,
       "nb0",
       true,
       false,
       "",
       {"Mesh", "up on nb0", "ok"},
       {"DNS", " does not resolve", "warn"}},
  };
  for (const Case& c : cases) {
    StatusReport r;
    r.Nebula.Up = c.up;
    r.Nebula.Interface = c.iface;
    r.DNS.Checked = c.checked;
    r.DNS.Healthy = c.healthy;
    r.DNS.Probe = c.probe;
    auto s = sections(r);
    EXPECT_EQ(s[0].Rows[0], c.mesh);
    EXPECT_EQ(s[0].Rows[1], c.dns);
  }
}

// The client certificate is never excused, and only an exact "laptop" counts, so "Laptop" and ""
// do not. A present certificate in a default report is not valid, so it reads "expired".
TEST(StatusModelSections, CertificateRowsFollowTheReportRole) {
  struct Case {
    std::string role;
    bool clientAbsent, hostAbsent;
    row client, host;
  };
  const Case cases[] = {
      {"laptop",
       true,
       true,
       {"Client", "missing", "fail"},
       {"Host", "not issued to laptops", "info"}},
      {"", false, true, {"Client", "expired", "fail"}, {"Host", "missing", "fail"}},
      {"Laptop", false, true, {"Client", "expired", "fail"}, {"Host", "missing", "fail"}},
      {"server", true, true, {"Client", "missing", "fail"}, {"Host", "missing", "fail"}},
  };
  for (const Case& c : cases) {
    StatusReport r;
    r.Role = c.role;
    r.Identity.Role = "laptop";  // only the report's own role counts
    r.Certs.Client.Absent = c.clientAbsent;
    r.Certs.Host.Absent = c.hostAbsent;
    auto s = sections(r);
    EXPECT_EQ(s[1].Rows[0], c.client) << c.role;
    EXPECT_EQ(s[1].Rows[1], c.host) << c.role;
  }
}

// Absent beats validity, the window is inclusive, and the date keeps the stamp's own offset.
// Fractional seconds parse, while a space instead of T, or plain words, leaves the date off.
TEST(StatusModelCertRow, Rules) {
  struct Case {
    bool valid, absent;
    int64_t days;
    std::string notAfter;
    bool laptop;
    int64_t renew;
    std::string value, state;
  };
  const Case cases[] = {
      {false, true, 0, "", true, 30, "not issued to laptops", "info"},
      {true, true, 90, "", false, 30, "missing", "fail"},
      {false, false, 0, "2020-01-01T00:00:00Z", false, 30, "expired", "fail"},
      {false, false, 0, "", true, 30, "expired", "fail"},
      // Window 0 or negative means 30 days.
      {true, false, 30, "", false, 0, "30 days left", "warn"},
      {true, false, 31, "", false, 0, "31 days left", "ok"},
      {true, false, 30, "", false, -4, "30 days left", "warn"},
      {true, false, 31, "", false, -4, "31 days left", "ok"},
      {true, false, 7, "", false, 7, "7 days left", "warn"},
      {true, false, 8, "", false, 7, "8 days left", "ok"},
      {true, false, 1, "", false, 30, "1 days left", "warn"},
      {true, false, 0, "", false, 30, "0 days left", "warn"},
      {true, false, 200, "", true, 30, "200 days left", "ok"},
      // The date in the time stamp's own offset: 01:00 at +02:00 is still the 1st of March.
      {true, false, 45, "2026-03-01T01:00:00+02:00", false, 30,
       "45 days left" + kDot + "2026-03-01", "ok"},
      {true, false, 45, "2026-02-28T23:30:00-05:00", false, 30,
       "45 days left" + kDot + "2026-02-28", "ok"},
      {true, false, 12, "2026-07-04T10:00:00.123456Z", false, 30,
       "12 days left" + kDot + "2026-07-04", "warn"},
      {true, false, 45, "2026-03-01 01:00:00", false, 30, "45 days left", "ok"},
      {true, false, 45, "soon", false, 30, "45 days left", "ok"},
  };
  for (const Case& c : cases) {
    // Aggregate order: valid, absent, days left, not-after.
    CertInfo ci{c.valid, c.absent, c.days, c.notAfter};
    EXPECT_EQ(certRow("Host", ci, c.laptop, c.renew), (row{"Host", c.value, c.state}))
        << c.days << " " << c.notAfter << " renew " << c.renew;
  }
}

// Off or empty is info whatever the endpoints are. A missing endpoint warns before Alloy is even
// looked at.
TEST(StatusModelSections, MonitoringRows) {
  struct Case {
    std::string level;
    bool endpoints, alloy;
    row want;
  };
  const Case cases[] = {
      {"off", true, true, {"Telemetry", "off", "info"}},
      {"", true, true, {"Telemetry", "off", "info"}},
      {"metrics", false, true, {"Telemetry", "metrics, no endpoint configured", "warn"}},
      {"metrics", false, false, {"Telemetry", "metrics, no endpoint configured", "warn"}},
      {"system", true, true, {"Telemetry", "metrics and system logs", "ok"}},
      {"system", true, false, {"Telemetry", "system, not running yet", "warn"}},
      {"full", true, true, {"Telemetry", "metrics and all logs", "ok"}},
      {"metrics", true, true, {"Telemetry", "metrics only, no logs", "ok"}},
      {"Off", true, true, {"Telemetry", "Off", "ok"}},
  };
  for (const Case& c : cases) {
    StatusReport r;
    r.Telemetry = {c.level, c.endpoints, c.alloy};
    EXPECT_EQ(sections(r)[2].Rows[0], c.want) << c.level;
  }
}

// Among these roles, only server and cabinet carry Wazuh, and "Server" with a capital is not
// recognised. Without Wazuh, Installed and Connected are ignored. Not installed wins over
// Connected.
TEST(StatusModelSections, WazuhRow) {
  struct Case {
    std::string role;
    bool installed, connected;
    row want;
  };
  const Case cases[] = {
      {"server", true, true, {"Wazuh", "agent running", "ok"}},
      {"cabinet", true, false, {"Wazuh", "installed, not running", "warn"}},
      {"server", false, false, {"Wazuh", "not installed", "warn"}},
      {"cabinet", false, true, {"Wazuh", "not installed", "warn"}},
      {"laptop", true, true, {"Wazuh", "not on laptops yet", "info"}},
      {"dev", false, false, {"Wazuh", "not on devs yet", "info"}},
      {"", true, true, {"Wazuh", "not on laptops yet", "info"}},
      {"Server", true, true, {"Wazuh", "not on Servers yet", "info"}},
  };
  for (const Case& c : cases) {
    StatusReport r;
    r.Role = c.role;
    r.Identity.Role = "server";  // the report's own role decides
    r.Wazuh = {c.installed, c.connected};
    EXPECT_EQ(sections(r)[2].Rows[1], c.want) << c.role;
  }
}

// Enabled without Active still reads "not running". Disabled updates hide the channel and timer.
// An empty channel leaves a leading space.
TEST(StatusModelSections, AgentRows) {
  struct Case {
    bool active, enabled;
    bool updates, timer;
    std::string channel;
    bool pacman, npm, docker;
    row service, upd, repos;
  };
  const Case cases[] = {
      {true,
       true,
       true,
       true,
       "stable",
       true,
       true,
       true,
       {"Service", "running, starts at boot", "ok"},
       {"Updates", "stable channel, timer on", "info"},
       {"Repos", "pacman, npm, docker configured", "info"}},
      {true,
       false,
       true,
       false,
       "beta",
       false,
       false,
       true,
       {"Service", "running, not enabled at boot", "warn"},
       {"Updates", "beta channel, timer off", "warn"},
       {"Repos", "docker configured", "info"}},
      {false,
       true,
       false,
       true,
       "beta",
       false,
       false,
       false,
       {"Service", "not running", "fail"},
       {"Updates", "disabled", "info"},
       {"Repos", "none configured", "info"}},
      {false,
       false,
       false,
       false,
       "",
       true,
       false,
       true,
       {"Service", "not running", "fail"},
       {"Updates", "disabled", "info"},
       {"Repos", "pacman, docker configured", "info"}},
      {false,
       false,
       true,
       true,
       "",
       false,
       true,
       false,
       {"Service", "not running", "fail"},
       {"Updates", " channel, timer on", "info"},
       {"Repos", "npm configured", "info"}},
  };
  for (const Case& c : cases) {
    StatusReport r;
    r.Agent = {c.active, c.enabled};
    r.Update.Enabled = c.updates;
    r.Update.TimerActive = c.timer;
    r.Update.Channel = c.channel;
    r.Repos.Pacman = c.pacman;
    r.Repos.Npmrc = c.npm;
    r.Repos.Docker = c.docker;
    auto s = sections(r);
    ASSERT_EQ(s[3].Rows.size(), 3u);
    EXPECT_EQ(s[3].Rows[0], c.service);
    EXPECT_EQ(s[3].Rows[1], c.upd);
    EXPECT_EQ(s[3].Rows[2], c.repos);
  }
}

// Only a state of exactly "fail" counts as failed, so "FAIL", "failed" and " fail" pass. Missing
// and empty steps read the same.
TEST(StatusModelLastRun, WordsAndStateAgree) {
  LocalZone zone("UTC0");
  struct Case {
    std::optional<std::vector<Step>> steps;
    std::string tail, state;
  };
  const Case cases[] = {
      {std::nullopt, "all steps ok", "ok"},
      {std::vector<Step>{}, "all steps ok", "ok"},
      {std::vector<Step>{{"dns", "fail", "x"}, {"nebula", "ok", ""}, {"certs", "fail", ""}},
       "failed: dns, certs", "warn"},
      {std::vector<Step>{{"dns", "FAIL", ""}, {"wazuh", "failed", ""}, {"repo", " fail", ""}},
       "all steps ok", "ok"},
      {std::vector<Step>{{"dns", "fail", ""}, {"dns", "fail", ""}}, "failed: dns, dns", "warn"},
  };
  for (const Case& c : cases) {
    LastRun lr;
    // 999 ms before the next minute, yet the minute shown does not advance.
    lr.At = base::fromCivil(2026, 5, 4, 9, 7, 59, 999'000'000, 0);
    lr.Steps = c.steps;
    EXPECT_EQ(lastRunWords(lr), "2026-05-04 09:07" + kDot + c.tail);
    EXPECT_EQ(lastRunState(lr), c.state);
  }
}

// POSIX zone signs are reversed: "XYZ-2" is two hours ahead of UTC, "ABC+5" five behind. Example:
// 23:30 at +01:00 is 22:30 UTC, which is 17:30 in ABC+5.
TEST(StatusModelLastRun, TimeIsShownInTheLocalZone) {
  struct Case {
    const char* tz;
    int32_t recordedOffset;
    std::string want;
  };
  // 2026-01-31 23:30 at the recorded offset.
  const Case cases[] = {
      {"UTC0", 0, "2026-01-31 23:30"},
      {"XYZ-2", 0, "2026-02-01 01:30"},
      {"UTC0", 2 * 3600, "2026-01-31 21:30"},
      {"ABC+5", 3600, "2026-01-31 17:30"},
  };
  for (const Case& c : cases) {
    LocalZone zone(c.tz);
    LastRun lr;
    lr.At = base::fromCivil(2026, 1, 31, 23, 30, 0, 0, c.recordedOffset);
    EXPECT_EQ(lastRunWords(lr), c.want + kDot + "all steps ok") << c.tz;
  }
}

// Words come only for exact level names. roleOr maps just the empty role and does not trim, so " "
// stays " ".
TEST(StatusModelWords, TelemetryWordsAndRoleOr) {
  const std::pair<const char*, const char*> words[] = {{"metrics", "metrics only, no logs"},
                                                       {"system", "metrics and system logs"},
                                                       {"full", "metrics and all logs"},
                                                       {"Metrics", "Metrics"},
                                                       {"off", "off"},
                                                       {"", ""},
                                                       {" full", " full"}};
  for (const auto& [level, want] : words) EXPECT_EQ(telemetryWords(level), want) << level;

  EXPECT_EQ(roleOr(""), "laptop");
  EXPECT_EQ(roleOr("server"), "server");
  EXPECT_EQ(roleOr(" "), " ");
}

}  // namespace
}  // namespace varno::panel
