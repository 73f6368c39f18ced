/*
 * Tests the view helpers declared in views.h. These are lowerUnicode's case mapping, the host
 * preview, orStr, and the pieces of the diagnostics text. They also cover the order of the
 * settings table and the varnoCollect proc that buildSettings writes, and the values
 * currentSettings derives. The settings-script test points configPath at a missing file in a
 * temporary directory through ScopedOverride. The CurrentSettings fixture sets environment
 * variables through a SettingOverrides member, so file values and environment overrides can be
 * compared in one place.
 */
#include "panel/views/views.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/fleet.h"
#include "config/config.h"
#include "panel/panel.h"
#include "scoped_override.h"
#include "setting_overrides.h"
#include "support.h"

namespace varno::panel {
namespace {

TEST(LowerUnicode, LowersEveryCasedScriptCharacterByCharacter) {
  struct Case {
    std::string in, want;
  };
  const std::vector<Case> cases = {
      {"WS-07", "ws-07"},
      {"", ""},
      {"\xC3\x80\xC3\x89\xC3\x8E\xC3\x95\xC3\x9C\xC3\x9E",
       "\xC3\xA0\xC3\xA9\xC3\xAE\xC3\xB5\xC3\xBC\xC3\xBE"},  // ÀÉÎÕÜÞ
      {"\xC3\x97\xC3\x9F", "\xC3\x97\xC3\x9F"},  // × and ß have no small form of their own
      {"\xC5\x81\xC3\x93\x44\xC5\xB9", "\xC5\x82\xC3\xB3\x64\xC5\xBA"},  // ŁÓDŹ
      {"\xC4\xB0", "i"},                                                 // İ
      {"\xC5\xB8", "\xC3\xBF"},                                          // Ÿ
      {"\xCE\x91\xCE\x98\xCE\x97\xCE\x9D\xCE\x91-\xCE\xA3",
       "\xCE\xB1\xCE\xB8\xCE\xB7\xCE\xBD\xCE\xB1-\xCF\x83"},  // ΑΘΗΝΑ-Σ, no final sigma
      {"\xCE\x86\xCE\x8F", "\xCE\xAC\xCF\x8E"},               // ΆΏ
      {"\xD0\x9C\xD0\x9E\xD0\xA1\xD0\x9A\xD0\x92\xD0\x90-\xD0\x81\xD0\x84",
       "\xD0\xBC\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0-\xD1\x91\xD1\x94"},  // МОСКВА-ЁЄ
      {"\xD2\x90\xD3\x80", "\xD2\x91\xD3\x8F"},                               // Ґ Ӏ
      {"\xE1\xBA\x9E", "\xC3\x9F"},                                           // ẞ
      {"\xE1\xBC\x88\xE1\xBD\x99\xE1\xBE\xBC", "\xE1\xBC\x80\xE1\xBD\x91\xE1\xBE\xB3"},  // ἈὙᾼ
      {"\xE1\x82\xA0\xE1\x83\x85\xE1\xB2\x90",
       "\xE2\xB4\x80\xE2\xB4\xA5\xE1\x83\x90"},                  // ႠჅᲐ
      {"\xE1\x8E\xA0\xE1\x8F\xB5", "\xEA\xAD\xB0\xE1\x8F\xBD"},  // ᎠᏵ: small letters elsewhere
      {"\xE2\x84\xAA\xE2\x84\xA6\xE2\x84\xAB", "k\xCF\x89\xC3\xA5"},  // Kelvin, Ohm, Angstrom signs
      {"\xE2\x85\xAB\xE2\x92\xB6", "\xE2\x85\xBB\xE2\x93\x90"},       // Roman twelve, circled A
      {"\xF0\x90\x90\x80\xF0\x9E\xA4\x80", "\xF0\x90\x90\xA8\xF0\x9E\xA4\xA2"},  // Deseret, Adlam
      {"\xE6\x9D\xB1\xE4\xBA\xAC", "\xE6\x9D\xB1\xE4\xBA\xAC"},                  // 東京 unchanged
      {"A\xFF"
       "B\xC3",
       "a\xFF"
       "b\xC3"},  // invalid bytes stay, the letters around them lower
  };
  // Streaming the input shows which case failed; each case runs independently of the others.
  for (const auto& c : cases) EXPECT_EQ(lowerUnicode(c.in), c.want) << c.in;
}

// Cases where lowering in place goes wrong: a small letter longer in UTF-8 than its capital,
// four-byte characters without case next to letters, and a NUL inside the text.
TEST(LowerUnicode, KeepsTheTextWholeWhateverTheWidthOfItsCharacters) {
  // The emoji on both sides of X are four-byte sequences without case. They must come through
  // whole while the X between them still lowers, and the capitals before the dash grow from two
  // bytes to three.
  EXPECT_EQ(lowerUnicode("\xC8\xBA\xC8\xBE-\xF0\x9F\x98\x80X\xF0\x9F\x98\x80"),
            "\xE2\xB1\xA5\xE2\xB1\xA6-\xF0\x9F\x98\x80x\xF0\x9F\x98\x80");  // ȺȾ-😀X😀
  // The length argument keeps the embedded NULs. A plain literal would stop at the first one, and
  // the test would then check only "WS".
  EXPECT_EQ(lowerUnicode(std::string("WS\0-07\0", 7)), std::string("ws\0-07\0", 7));
}

// kFleetDomain is taken from the shared header, so the expected text follows any change of the
// fleet's domain.
TEST(HostPreview, ShowsTheNameThenItsFleetName) {
  const std::string domain(base::kFleetDomain);
  EXPECT_EQ(hostPreview("WS-07"), "WS-07  \u2192  ws-07." + domain);
  // An empty name still yields the arrow, a dot and the domain, with nothing before the arrow and
  // nothing before the dot.
  EXPECT_EQ(hostPreview(""), "  \u2192  ." + domain);
  // Neither trimmed nor shortened.
  EXPECT_EQ(hostPreview(" Ab.Cd "), " Ab.Cd   \u2192   ab.cd ." + domain);
}

// These are the values the views use when no test has replaced them.
TEST(ViewPaths, TheAgentsOwnFilesUnlessATestReplacesThem) {
  EXPECT_EQ(configPath(), "/etc/varno/varno.yaml");
  EXPECT_EQ(varnoToolPath(), "/usr/bin/varno");
}

TEST(OrStr, OnlyTheEmptyTextFallsBack) {
  EXPECT_EQ(orStr("", "x"), "x");
  // Only emptiness counts: two spaces are kept, not replaced by the fallback.
  EXPECT_EQ(orStr("  ", "x"), "  ");
  EXPECT_EQ(orStr("a", "x"), "a");
}

// The output is trimmed on both sides. The bound is written in whole seconds, so a minute appears
// as "60 s".
TEST(CollectedPart, AProgramEndedAtItsBoundGetsALineOfItsOwn) {
  const std::chrono::seconds minute(60);
  EXPECT_EQ(collectedPart("\n ok: all \n", false, "varno doctor", minute), "ok: all");
  EXPECT_EQ(collectedPart("\n checking \n", true, "varno doctor", minute),
            "checking\n[varno doctor took longer than 60 s and was ended]");
  // Output that is only white space leaves just the bracketed line, with no empty line before it.
  EXPECT_EQ(collectedPart(" \n", true, "journalctl", minute),
            "[journalctl took longer than 60 s and was ended]");
}

// The layout, shown by the second case, is trimmed tool output, a blank line, the separator, then
// trimmed journal output, each ending in a line feed.
TEST(DiagnosticsText, TrimsBothOutputsAroundTheSeparator) {
  const std::string sep = "\u2500\u2500 journalctl -u varno-agentd -n 100 \u2500\u2500";
  // Both outputs empty still leave the separator framed by line feeds: "\n\n" + sep + "\n\n".
  EXPECT_EQ(diagnosticsText("", ""), "\n\n" + sep + "\n\n");
  // The trim also removes a no-break space and a tab, not only ASCII spaces and line feeds. The
  // journal's inner line break is kept.
  EXPECT_EQ(diagnosticsText("\n  ok: all\n\u00a0", "\tline 1\nline 2\n\n"),
            "ok: all\n\n" + sep + "\nline 1\nline 2\n");
}

TEST(CollectedText, TwoDigitsEach) {
  // Each field is padded to two digits, so 7:5:3 becomes 07:05:03.
  EXPECT_EQ(collectedText(7, 5, 3), "Collected 07:05:03. Nothing here needs root.");
  EXPECT_EQ(collectedText(23, 59, 59), "Collected 23:59:59. Nothing here needs root.");
}

TEST(SettingsTable, FourteenItemsInTheOrderApplyWritesThem) {
  std::vector<std::string> keys;
  for (const auto& g : settingsGroups())
    for (const auto& it : g.items) keys.push_back(it.key);
  // Fourteen keys spread over the groups. The flattened order is the screen order, group by group.
  EXPECT_THAT(keys, ::testing::ElementsAre(
                        "telemetry.level", "telemetry.prometheus_remote_write",
                        "telemetry.loki_push", "telemetry.journal_max_age", "update.enabled",
                        "update.channel", "trust.enabled", "trust.manage_dns", "trust.dns_probe",
                        "manage_nebula", "nebula_dir", "nebula_service", "role", "provision_url"));
  // Every dot becomes an underscore after the "::cfg_" prefix. A key without a dot keeps its name.
  EXPECT_EQ(settingsVar("telemetry.prometheus_remote_write"),
            "::cfg_telemetry_prometheus_remote_write");
  EXPECT_EQ(settingsVar("role"), "::cfg_role");
}

TEST(SettingsScript, VarnoCollectIsWrittenAsTemplated) {
  testing::TempDir dir;
  // Pointing the config path at a file that does not exist lets the form build from built-in
  // values.
  testing::ScopedOverride cfg(configPath(), dir.path() + "/missing.yaml");
  Panel p;
  std::string script;
  p.buildSettings(script, {});

  std::string want = "proc varnoCollect {} {\n  set out {}\n";
  for (const char* key :
       {"telemetry.level", "telemetry.prometheus_remote_write", "telemetry.loki_push",
        "telemetry.journal_max_age", "update.enabled", "update.channel", "trust.enabled",
        "trust.manage_dns", "trust.dns_probe", "manage_nebula", "nebula_dir", "nebula_service",
        "role", "provision_url"}) {
    // Each setting adds one "key=value" entry read from its Tcl variable, in table order.
    want += "  lappend out \"" + std::string(key) + "=$" + settingsVar(key) + "\"\n";
  }
  // lmap wraps every entry with list, so an entry holding spaces or braces stays one Tcl list
  // element. The entries are then joined with line feeds.
  want += "  return [join [lmap e $out {list $e}] \"\\n\"]\n}\n";
  const size_t at = script.find("proc varnoCollect");
  ASSERT_NE(at, std::string::npos);
  // Only the span of the expected proc is compared, so the script may hold anything before it.
  EXPECT_EQ(script.substr(at, want.size()), want);
  // Followed directly by the button row.
  EXPECT_EQ(script.substr(at + want.size(), 11), "ttk::frame ");
}

// currentSettings with the panel's environment under control.
class CurrentSettings : public ::testing::Test {
 protected:
  // Environment variables for a test are set through this member.
  testing::SettingOverrides env_;

  // These are the values without a record. The two telemetry endpoints and nebula_service have no
  // built-in value, so they are absent here, leaving 11 entries rather than 14.
  const std::map<std::string, std::string> builtIn_ = {
      {"telemetry.level", "off"},
      {"telemetry.journal_max_age", "12h"},
      {"update.enabled", "true"},
      {"update.channel", "stable"},
      {"trust.enabled", "true"},
      {"trust.manage_dns", "true"},
      {"trust.dns_probe", std::string(base::kFleetDomain)},
      {"manage_nebula", "true"},
      {"nebula_dir", "/etc/nebula-varno"},
      {"role", "laptop"},
      {"provision_url", std::string(base::kCertServiceURL)},
  };
};

TEST_F(CurrentSettings, WithoutARecordTheBuiltInValuesWhateverTheEnvironment) {
  EXPECT_EQ(currentSettings(std::nullopt), builtIn_);
  env_.set("VARNO_UPDATE_ENABLED", "false");
  env_.set("VARNO_TELEMETRY_LEVEL", "full");
  env_.set("VARNO_MANAGE_NEBULA", "0");
  // Without a record the environment is not consulted: the same three overrides leave the map
  // unchanged.
  EXPECT_EQ(currentSettings(std::nullopt), builtIn_);
}

// With a record, keys lacking a default appear with an empty value, so the map then holds all 14
// keys.
TEST_F(CurrentSettings, AnEmptyRecordFallsBackWhereTheSettingHasADefault) {
  config::Config c;
  c.Role = "cabinet";
  auto want = builtIn_;
  want["role"] = "cabinet";
  // The endpoints and the unit have no default: present, and empty.
  want["telemetry.prometheus_remote_write"] = "";
  want["telemetry.loki_push"] = "";
  want["nebula_service"] = "";
  EXPECT_EQ(currentSettings(c), want);
}

TEST_F(CurrentSettings, FileValuesRawAndEnvironmentOverridesOnTop) {
  config::Config c;
  c.Role = "dev";
  c.ProvisionURL = "https://ca.example ";
  c.NebulaDir = " /opt/neb";
  c.NebulaService = "nebula@x.service";
  c.ManageNebula = false;
  c.Update.Enabled = true;
  c.Update.Channel = "edge ";
  c.Telemetry.Enabled = true;
  c.Telemetry.PrometheusRemoteWrite = "http://p:9090/api/v1/write";
  c.Telemetry.LokiPush = "http://l:3100/loki/api/v1/push";
  c.Telemetry.JournalMaxAge = "48h";
  c.Trust.Enabled = false;
  c.Trust.ManageDNS = true;
  c.Trust.DNSProbe = "probe.example";
  // The environment wins over the file: update.enabled is true in the file and reported false.
  env_.set("VARNO_UPDATE_ENABLED", "false");
  env_.set("VARNO_TRUST_MANAGE_DNS", "yes");  // does not parse: the file decides

  const std::map<std::string, std::string> want = {
      {"telemetry.level", "metrics"},  // enabled, no level, role dev
      {"telemetry.prometheus_remote_write", "http://p:9090/api/v1/write"},
      {"telemetry.loki_push", "http://l:3100/loki/api/v1/push"},
      {"telemetry.journal_max_age", "48h"},
      {"update.enabled", "false"},
      {"update.channel", "edge "},
      {"trust.enabled", "false"},
      {"trust.manage_dns", "true"},
      {"trust.dns_probe", "probe.example"},
      {"manage_nebula", "false"},
      {"nebula_dir", " /opt/neb"},
      {"nebula_service", "nebula@x.service"},
      {"role", "dev"},
      {"provision_url", "https://ca.example "},
  };
  // File texts are not trimmed. "edge ", " /opt/neb" and the URL's trailing space all come back as
  // written.
  EXPECT_EQ(currentSettings(c), want);

  // A level from the file is trimmed and lowered: " System " becomes "system".
  c.Telemetry.Level = " System ";
  EXPECT_EQ(currentSettings(c).at("telemetry.level"), "system");
  env_.set("VARNO_TELEMETRY_LEVEL", "FULL");
  // An environment level overrides the file's level and is lowered too: "FULL" becomes "full".
  EXPECT_EQ(currentSettings(c).at("telemetry.level"), "full");
}

}  // namespace
}  // namespace varno::panel
