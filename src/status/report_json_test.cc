/*
 * Pins the exact bytes of StatusReport::JSON and checks the JSONWriter it is built on. A fully
 * populated report fixes every member and its order, and a default report shows which members are
 * never left out. Smaller cases cover null versus empty steps, zero versus negative integers,
 * absent certificates, escaping, time stamps and the error fallback. Escapes are tested directly
 * through appendJSONString, and the last test drives JSONWriter by hand to check where commas go.
 * Wherever validity matters, the output is also parsed with the nlohmann JSON library.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "base/text.h"
#include "base/time.h"
#include "status/json_writer.h"
#include "status/report.h"

namespace varno::status {
namespace {

// appendJSONString appends to a caller's buffer; this wrapper returns a fresh quoted string so
// whole results can be compared.
std::string jsonString(std::string_view s) {
  std::string out;
  appendJSONString(out, s);
  return out;
}

// Every field gets a non-default value so that each omittable member is written.
StatusReport fullReport() {
  StatusReport r;
  r.Role = "server";
  r.RenewDays = 14;
  // 123456780 nanoseconds print as .12345678, with the trailing zero dropped, and an offset of
  // 3600 seconds prints as +01:00.
  r.GeneratedAt = base::fromCivil(2026, 3, 14, 9, 26, 53, 123456780, 3600);
  r.Enrolled = true;
  r.Identity = {"web-1", "front", "front", "0123abcd", "server",
                "ops",   "acme",  "1.4.2", "10.42.0.7"};
  r.Nebula = {true, "nebula1", "10.42.0.7", "nebula-varno.service"};
  r.DNS = {"lighthouse.varno.internal", true, false, "no addresses", true};
  // Valid and absent are both set only so that both flags show in the output.
  r.Certs.Client = {true, true, 42, "2026-04-25T12:00:00Z"};
  r.Certs.Host = {false, true, -3, "2026-03-11T00:00:00Z"};
  r.Wazuh = {true, true};
  r.Agent = {true, true};
  r.Repos = {true, true, true, "/etc/apt/sources.list.d/old.list", "/usr/share/keyrings/old.gpg"};
  r.Telemetry = {"metrics", true, true};
  r.Update = {true, "beta", 7, true, true, "Sat 2026-03-14 03:00:00 CET"};
  LastRun run;
  // -(5*3600 + 30*60) is -19800 seconds, written as -05:30.
  run.At = base::fromCivil(2026, 3, 14, 8, 0, 0, 0, -(5 * 3600 + 30 * 60));
  run.Version = "1.4.1";
  run.Steps = std::vector<Step>{{"dns", "fail", "timeout"}, {"nebula", "ok", ""}};
  r.LastRun = run;
  // The second problem has empty detail, action, action_id and command, so only severity, code and
  // title appear for it.
  r.Problems = {{"fail", "mesh_down", "The mesh is down", "d", "a", "x", "c"},
                {"warn", "agent_disabled", "t", "", "", "", ""}};
  return r;
}

TEST(ReportJSON, EveryFieldSetIsWrittenInTableOrder) {
  const std::string want =
      R"({"role":"server","renew_days":14,"generated_at":"2026-03-14T09:26:53.12345678+01:00",)"
      R"("enrolled":true,"identity":{"hostname":"web-1","alias":"front","display_name":"front",)"
      R"("machine_id":"0123abcd","role":"server","owner":"ops","tenant":"acme","version":"1.4.2",)"
      R"("mesh_ip":"10.42.0.7"},"nebula":{"up":true,"interface":"nebula1","ip":"10.42.0.7",)"
      R"("service":"nebula-varno.service"},"dns":{"probe":"lighthouse.varno.internal",)"
      R"("checked":true,"healthy":false,"error":"no addresses","resolved_missing":true},)"
      R"("certs":{"client":{"valid":true,"absent":true,"days_remaining":42,)"
      R"("not_after":"2026-04-25T12:00:00Z"},"host":{"valid":false,"absent":true,)"
      R"("days_remaining":-3,"not_after":"2026-03-11T00:00:00Z"}},)"
      R"("wazuh":{"installed":true,"connected":true},"agent":{"active":true,"enabled":true},)"
      R"("repos":{"pacman_varnoarch":true,"npmrc_varno":true,"docker_daemon":true,)"
      R"("apt_conflict_path":"/etc/apt/sources.list.d/old.list",)"
      R"("apt_conflict_keyring":"/usr/share/keyrings/old.gpg"},)"
      R"("telemetry":{"level":"metrics","endpoints_set":true,"alloy_active":true},)"
      R"("update":{"enabled":true,"channel":"beta","epoch":7,"timer_active":true,)"
      R"("timer_enabled":true,"last_trigger":"Sat 2026-03-14 03:00:00 CET"},)"
      R"("last_run":{"at":"2026-03-14T08:00:00-05:30","version":"1.4.1","steps":[)"
      R"({"name":"dns","result":"fail","detail":"timeout"},{"name":"nebula","result":"ok"}]},)"
      R"("problems":[{"severity":"fail","code":"mesh_down","title":"The mesh is down",)"
      R"("detail":"d","action":"a","action_id":"x","command":"c"},)"
      R"({"severity":"warn","code":"agent_disabled","title":"t"}]})";
  const std::string got = fullReport().JSON();
  EXPECT_EQ(got, want);
  // Byte equality pins order and escaping, and accept() also proves the text is valid JSON.
  EXPECT_TRUE(nlohmann::json::accept(got));
}

// Epoch 0, an empty last trigger, an unenrolled zero report: every omittable member goes,
// records and `problems` stay.
TEST(ReportJSON, EmptyReportKeepsOnlyTheMembersThatAreNeverLeftOut) {
  // The zero time prints as 0001-01-01T00:00:00Z; role and renew_days vanish, and last_run is
  // missing because the optional is empty.
  const std::string want =
      R"({"generated_at":"0001-01-01T00:00:00Z","enrolled":false,)"
      R"("identity":{"hostname":"","display_name":"","version":""},)"
      R"("nebula":{"up":false,"interface":""},"dns":{"checked":false,"healthy":false},)"
      R"("certs":{"client":{"valid":false,"days_remaining":0},)"
      R"("host":{"valid":false,"days_remaining":0}},)"
      R"("wazuh":{"installed":false,"connected":false},"agent":{"active":false,"enabled":false},)"
      R"("repos":{"pacman_varnoarch":false,"npmrc_varno":false,"docker_daemon":false},)"
      R"("telemetry":{"level":"","endpoints_set":false,"alloy_active":false},)"
      R"("update":{"enabled":false,"channel":"","timer_active":false,"timer_enabled":false},)"
      R"("problems":[]})";
  EXPECT_EQ(StatusReport{}.JSON(), want);
}

TEST(ReportJSON, LastRunStepsAbsentAreNullAndEmptyAreAnArray) {
  StatusReport r;
  // A default LastRun has no step list. The searched text includes the neighbouring members to
  // show that last_run sits between update and problems.
  r.LastRun = LastRun{};
  const std::string absent = r.JSON();
  EXPECT_NE(absent.find(R"("update":{"enabled":false,"channel":"","timer_active":false,)"
                        R"("timer_enabled":false},"last_run":{"at":"0001-01-01T00:00:00Z",)"
                        R"("version":"","steps":null},"problems":[]})"),
            std::string::npos)
      << absent;

  // An engaged but empty vector switches steps from null to [].
  r.LastRun->Steps = std::vector<Step>{};
  EXPECT_NE(r.JSON().find(R"("version":"","steps":[]},"problems":[]})"), std::string::npos);
}

TEST(ReportJSON, RenewDaysZeroIsLeftOutAndNegativeIsWritten) {
  StatusReport r;
  r.RenewDays = 0;
  EXPECT_TRUE(r.JSON().starts_with(R"({"generated_at":)"));
  r.RenewDays = -2;
  // integerOmitZero drops only zero, so -2 is written and comes first, before generated_at.
  EXPECT_TRUE(r.JSON().starts_with(R"({"renew_days":-2,"generated_at":)"));
}

TEST(ReportJSON, UnreadableAndUnparsableCertificatesDiffer) {
  StatusReport r;
  // Certificates differ by absent alone: one with absent true and one with it left out.
  r.Certs.Client = {false, true, 0, ""};  // file could not be read
  r.Certs.Host = {false, false, 0, ""};   // read, but not a certificate
  EXPECT_NE(r.JSON().find(R"("certs":{"client":{"valid":false,"absent":true,"days_remaining":0},)"
                          R"("host":{"valid":false,"days_remaining":0}})"),
            std::string::npos);
}

TEST(ReportJSON, OutsideTextIsEscapedInsideTheReport) {
  StatusReport r;
  r.Identity.Hostname = "a<b&c";
  r.DNS.Error = "lookup failed\nno route";
  const std::string got = r.JSON();
  EXPECT_NE(got.find(R"("hostname":"a\u003cb\u0026c")"), std::string::npos) << got;
  EXPECT_NE(got.find(R"("error":"lookup failed\nno route")"), std::string::npos) << got;
}

// Changing only GeneratedAt must change only the generated_at member. Putting b's member into a's
// output must reproduce b's output exactly. A time with zero nanoseconds prints with no fraction.
TEST(ReportJSON, GeneratedAtIsTheOnlyMoment) {
  StatusReport a = fullReport();
  StatusReport b = fullReport();
  b.GeneratedAt = base::fromCivil(2026, 3, 14, 9, 26, 58, 0, 3600);
  const std::string ta = a.JSON();
  const std::string tb = b.JSON();
  ASSERT_NE(ta, tb);
  const std::string at = R"("generated_at":"2026-03-14T09:26:53.12345678+01:00")";
  const std::string bt = R"("generated_at":"2026-03-14T09:26:58+01:00")";
  ASSERT_NE(ta.find(at), std::string::npos);
  ASSERT_NE(tb.find(bt), std::string::npos);
  EXPECT_EQ(std::string(ta).replace(ta.find(at), at.size(), bt), tb);

  // With equal times, two reports built the same way encode identically, and encoding is
  // repeatable.
  a.GeneratedAt = base::zeroTime();
  b.GeneratedAt = base::zeroTime();
  EXPECT_EQ(a.JSON(), b.JSON());
  EXPECT_EQ(a.JSON(), a.JSON());
}

TEST(ReportJSON, UnwritableTimeStampGivesTheFallbackObject) {
  // One second past the last instant a four-digit year can show.
  const base::Time year10000{253402300800, 0, 0};  // 10000-01-01T00:00:00Z
  // A zone offset of a whole day, which the time encoding rejects.
  const base::Time dayOffset{0, 0, 24 * 3600};

  StatusReport late = fullReport();
  late.GeneratedAt = year10000;
  StatusReport zone = fullReport();
  zone.GeneratedAt = dayOffset;
  StatusReport lateRun = fullReport();
  // A bad time inside last_run is enough: the error is not limited to the top-level time stamp.
  lateRun.LastRun->At = year10000;

  for (const StatusReport* r : {&late, &zone, &lateRun}) {
    const std::string got = r->JSON();
    ASSERT_TRUE(got.starts_with(R"({"error":"status: cannot encode report: )")) << got;
    ASSERT_TRUE(got.ends_with("\"}")) << got;
    const auto parsed = nlohmann::json::parse(got);
    // The fallback holds the error member and nothing else.
    ASSERT_EQ(parsed.size(), 1u);
    const std::string message = parsed["error"].get<std::string>();
    EXPECT_GT(message.size(), std::string("status: cannot encode report: ").size());
    // Quoting the parsed message again must give the output back exactly, so the fallback consists
    // only of the quoted message.
    EXPECT_EQ(got, "{\"error\":" + base::quoteLiteral(message) + "}");
  }
}

TEST(JSONString, Escapes) {
  const struct {
    std::string in;
    std::string want;
  } cases[] = {
      {"plain", R"("plain")"},
      {R"(a"b\c)", R"("a\"b\\c")"},
      {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
      {std::string("\x01\x1f\x0b\0", 4), R"("\u0001\u001f\u000b\u0000")"},
      {"<a & b>", R"("\u003ca \u0026 b\u003e")"},
      {"x\u2028y\u2029z", R"("x\u2028y\u2029z")"},
      // Slash, DEL and non-ASCII text stay as they are.
      {"/ \x7f \u00e9 \u65e5\u672c \U0001F600 \uFFFD",
       "\"/ \x7f \u00e9 \u65e5\u672c \U0001F600 \uFFFD\""},
      // Each byte that is not part of valid UTF-8 becomes one U+FFFD.
      {"a\xff"
       "b",
       "\"a\uFFFDb\""},
      {"\xe2\x82", "\"\uFFFD\uFFFD\""},                      // truncated sequence
      {"\xc0\x80", "\"\uFFFD\uFFFD\""},                      // overlong NUL
      {"\xed\xa0\x80", "\"\uFFFD\uFFFD\uFFFD\""},            // surrogate half
      {"\xf4\x90\x80\x80", "\"\uFFFD\uFFFD\uFFFD\uFFFD\""},  // above U+10FFFF
      {"\x80<", "\"\uFFFD\\u003c\""},
  };
  for (const auto& c : cases) {
    // quoteLiteral makes the raw input bytes readable in a failure message.
    EXPECT_EQ(jsonString(c.in), c.want) << "input: " << base::quoteLiteral(c.in);
  }
}

// Commas must go only before members that are actually written; empty nested containers still
// count as siblings.
TEST(JSONWriter, CommasOnlyBetweenSiblings) {
  JSONWriter w;
  w.beginObject();
  w.key("a");
  w.beginArray();
  w.integer(-1);
  w.beginObject();
  w.endObject();
  w.beginArray();
  w.endArray();
  w.null();
  w.endArray();
  // These three calls write nothing, so no comma may follow the closing ] before "b".
  w.stringOmitEmpty("gone", "");
  w.booleanOmitFalse("gone", false);
  w.integerOmitZero("gone", 0);
  w.key("b");
  w.boolean(false);
  w.endObject();
  EXPECT_EQ(w.text(), R"({"a":[-1,{},[],null],"b":false})");
  // A sequence that only balances containers leaves the writer without an error.
  EXPECT_FALSE(w.error());
}

}  // namespace
}  // namespace varno::status
