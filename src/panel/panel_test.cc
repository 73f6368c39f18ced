/*
 * Checks the panel's pure pieces one at a time: how the first view is picked from environment
 * variables and enrollment, the fixed Tcl startup script, the panel's flag and report accessors,
 * the JSON used to spot report changes, Tcl quoting, the shell command built from settings, the
 * consent command and the poll ticker. Most tests are tables run through one function, and each
 * failure is labelled with its case.
 */
#include "panel/panel.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "panel/commands.h"
#include "panel_access.h"

namespace varno::panel {
namespace {

using namespace std::chrono_literals;

// The table fixes the order of the rules. A known VARNO_PANEL_VIEW name wins only on an exact
// match, so a capital letter or a stray space makes it unknown. Next, VARNO_PANEL_SETTINGS set to
// any value, even "0", gives settings. Next, VARNO_PANEL_JOIN set to any value, even "false",
// gives join. Only then does enrollment choose between status and join.
TEST(SelectView, ChoosesTheFirstView) {
  struct Case {
    std::map<std::string, std::string> env;
    bool enrolled;
    std::string want;
  };
  const Case cases[] = {
      {{}, true, "status"},
      {{}, false, "join"},
      {{{"VARNO_PANEL_VIEW", "diagnostics"}}, true, "diagnostics"},
      {{{"VARNO_PANEL_VIEW", "diagnostics"}}, false, "diagnostics"},
      {{{"VARNO_PANEL_VIEW", "status"}}, false, "status"},
      {{{"VARNO_PANEL_VIEW", "consent"}}, true, "consent"},
      // Not a known name: the later rules decide.
      {{{"VARNO_PANEL_VIEW", "Status"}}, true, "status"},
      {{{"VARNO_PANEL_VIEW", " status"}}, false, "join"},
      {{{"VARNO_PANEL_VIEW", "status "}}, false, "join"},
      {{{"VARNO_PANEL_VIEW", "bogus"}, {"VARNO_PANEL_SETTINGS", "1"}}, true, "settings"},
      {{{"VARNO_PANEL_SETTINGS", "1"}, {"VARNO_PANEL_JOIN", "1"}}, true, "settings"},
      {{{"VARNO_PANEL_SETTINGS", "0"}}, false, "settings"},
      {{{"VARNO_PANEL_JOIN", "false"}}, true, "join"},
      {{{"VARNO_PANEL_JOIN", "1"}}, false, "join"},
      {{{"VARNO_PANEL_VIEW", "status"}, {"VARNO_PANEL_JOIN", "1"}}, true, "status"},
  };
  for (const Case& c : cases) {
    status::StatusReport r;
    r.Enrolled = c.enrolled;
    // An unset name reads as the empty string, so an unset variable and one set to "" look the
    // same here.
    Getenv getenv = [&](const std::string& name) {
      auto it = c.env.find(name);
      return it == c.env.end() ? std::string() : it->second;
    };
    std::string label;
    // std::map walks its keys in sorted order, so each case gets the same label on every run.
    for (auto& [k, v] : c.env) label += k + "=" + v + " ";
    EXPECT_EQ(selectView(getenv, r), c.want) << label << "enrolled=" << c.enrolled;
  }
}

// Pins the script by its length, its framing newlines and two lines that matter, so any edit to
// the script text must change the count here too.
TEST(StartupScript, IsTheExactFixedText) {
  EXPECT_EQ(startupScript.size(), 1621u);
  EXPECT_EQ(startupScript.front(), '\n');
  EXPECT_EQ(startupScript.back(), '\n');
  // Tcl background errors go to stderr with the panel's prefix instead of Tk's error dialog.
  EXPECT_NE(startupScript.find("\nproc bgerror {msg} { puts stderr \"varno-panel: $msg\" }\n"),
            std::string_view::npos);
  // A Configure binding on "." also fires for every child widget, because the root's name is in
  // their bind tags. The %W test passes on only the root window's own width.
  EXPECT_NE(startupScript.find("\nbind . <Configure> {if {\"%W\" eq \".\"} {varno::resized %w}}\n"),
            std::string_view::npos);
}

// Each call reports whether it changed anything. setWide is true only on a real change, claimSized
// is true unless the name equals the last one claimed, and tryStartJoin is true only while no join
// is running.
TEST(PanelAccessors, FlagsChangeOnlyWhenTheyDiffer) {
  Panel p;
  EXPECT_FALSE(p.isWide());
  EXPECT_TRUE(p.setWide(true));
  EXPECT_FALSE(p.setWide(true));
  EXPECT_TRUE(p.isWide());
  EXPECT_FALSE(p.setWide(true));
  EXPECT_TRUE(p.setWide(false));
  EXPECT_FALSE(p.isWide());

  // Only the latest claimed name is kept, so "status" wins again after "settings". Names compare
  // with case, so "Status" counts as new.
  EXPECT_TRUE(p.claimSized("status"));
  EXPECT_FALSE(p.claimSized("status"));
  EXPECT_TRUE(p.claimSized("settings"));
  EXPECT_TRUE(p.claimSized("status"));
  EXPECT_TRUE(p.claimSized("Status"));

  EXPECT_TRUE(p.tryStartJoin());
  EXPECT_FALSE(p.tryStartJoin());
  EXPECT_TRUE(PanelTestAccess::joinBusy(p));
  p.endJoin();
  EXPECT_TRUE(p.tryStartJoin());

  // setView takes any name without checking it against the known views.
  p.setView("no such view");
  EXPECT_EQ(p.currentView(), "no such view");
}

// storeReport stamps the read time at the call, so that time can't be earlier than one taken just
// before.
TEST(PanelAccessors, StoreReportKeepsReportJsonAndReadTime) {
  Panel p;
  status::StatusReport r;
  r.Role = "server";
  auto before = std::chrono::steady_clock::now();
  p.storeReport(r, "{\"x\":1}");
  EXPECT_EQ(p.reportCopy().Role, "server");
  EXPECT_EQ(PanelTestAccess::lastJSON(p), "{\"x\":1}");
  EXPECT_GE(PanelTestAccess::lastRead(p), before);
}

// stableJSON zeroes GeneratedAt on its own copy. Reports gathered at different moments therefore
// compare equal, while any other field still shows up as a change.
TEST(StableJSON, IgnoresOnlyTheGatherTime) {
  status::StatusReport a;
  a.Role = "laptop";
  a.Enrolled = true;
  a.GeneratedAt = base::fromCivil(2026, 3, 1, 12, 0, 0, 5, 3600);
  status::StatusReport b = a;
  b.GeneratedAt = base::fromCivil(2026, 3, 1, 12, 0, 5, 0, 0);
  EXPECT_EQ(stableJSON(a), stableJSON(b));
  EXPECT_EQ(a.GeneratedAt, base::fromCivil(2026, 3, 1, 12, 0, 0, 5, 3600));  // caller's copy

  status::StatusReport zero = a;
  zero.GeneratedAt = base::zeroTime();
  EXPECT_EQ(stableJSON(a), zero.JSON());

  status::StatusReport c = a;
  c.Problems.push_back({"warn", "x", "T", "", "", "", ""});
  EXPECT_NE(stableJSON(a), stableJSON(c));
  status::StatusReport d = a;
  d.Identity.MeshIP = "10.0.0.1";
  EXPECT_NE(stableJSON(a), stableJSON(d));
}

TEST(Quote, EscapesTclsCharactersAndControlsInOnePass) {
  const std::pair<std::string, std::string> cases[] = {
      {"", R"("")"},
      {"plain text", R"("plain text")"},
      {R"(a\b)", R"("a\\b")"},
      {R"(say "hi")", R"("say \"hi\"")"},
      {"$HOME", R"("\$HOME")"},
      {"[exec rm]", R"("\[exec rm\]")"},
      {"{x} }", R"("\{x\} \}")"},
      {"one\ntwo", R"("one\ntwo")"},
      // Inserted backslashes are never looked at again.
      {"\\n", R"("\\n")"},
      {"\\\"", R"("\\\"")"},
      // Controls stand as escapes, so a NUL never stands raw in a script or a Tk string.
      {"cr\r", R"("cr\r")"},
      {std::string("bad\0byte", 8), R"("bad\u0000byte")"},
      {"\x1b[0m\x7f\x01"
       "f",
       R"("\u001B\[0m\u007F\u0001f")"},
      // A byte that is no UTF-8, Tcl's own NUL C0 80 too, is a replacement character.
      {"\xff\xC0\x80\xE2\x82", "\"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\""},
      // Everything else passes unchanged.
      {"tab\there;#", "\"tab\there;#\""},
      {"Größe · ☃ \U0001F600", "\"Größe · ☃ \U0001F600\""},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(q(in), want) << in;
}

// Each line is trimmed and dropped if blank, then sent as one single-quoted shell word, with '
// written as '\''. A line that matches an unchanged entry by key and trimmed value is left out. A
// changed value with a line break, or a blank value for a key listed in filled, stops the whole
// plan with a note naming the setting. With nothing left there is no script.
TEST(ApplyPlan, EachSettingIsOneWordOrLeftOut) {
  const std::string set = "/usr/bin/varno config set ";
  const std::string restart = " && systemctl restart varno-agentd";
  using V = std::vector<std::string>;
  struct Case {
    std::string name;
    V settings;
    V unchanged;
    std::optional<std::string> script;
    std::string note;
    // Only keys listed here stop the plan when blank; any other blank value is simply dropped.
    V filled = {};
  };
  const Case cases[] = {
      {"InOrder",
       {"role=server", "update.channel=beta"},
       {},
       set + "'role=server' 'update.channel=beta'" + restart,
       ""},
      {"TrimmedBlanksSkipped",
       {"  a=1 \r", "", " \t", "no-equals"},
       {},
       set + "'a=1' 'no-equals'" + restart,
       ""},
      {"SingleQuote", {"owner=O'Brien"}, {}, set + "'owner=O'\\''Brien'" + restart, ""},
      {"ShellSyntax", {"x=$(reboot); `id`"}, {}, set + "'x=$(reboot); `id`'" + restart, ""},
      {"None", {}, {}, std::nullopt, ""},
      {"OnlyBlanks", {" ", "\r\n", "\t"}, {"role=laptop"}, std::nullopt, ""},
      {"OnlyTheChanged",
       {"role=laptop", "update.channel=beta", "nebula_dir=/etc/nebula-varno"},
       {"role=laptop", "update.channel=stable", "nebula_dir=/etc/nebula-varno"},
       set + "'update.channel=beta'" + restart,
       ""},
      {"ComparedByKeyAndTrimmedValue",
       {"role=laptop ", "nebula_dir=laptop"},
       {"role= laptop"},
       set + "'nebula_dir=laptop'" + restart,
       ""},
      {"NothingChanged",
       {"role=laptop", "trust.enabled=true"},
       {"trust.enabled=true", "role=laptop"},
       std::nullopt,
       "Nothing to apply: no setting was changed"},
      {"UnchangedLineBreakLeftOut",
       {"telemetry.loki_push=http://l\nrole=server", "role=laptop"},
       {"telemetry.loki_push=http://l\nrole=server"},
       set + "'role=laptop'" + restart,
       ""},
      {"ChangedLineBreakStopsAll",
       {"role=laptop", "telemetry.loki_push=http://l\nrole=server"},
       {"role=laptop"},
       std::nullopt,
       "Nothing applied: Loki contains a line break"},
      {"CarriageReturnOfAnUnknownKey",
       {"x.y=a\rb"},
       {},
       std::nullopt,
       "Nothing applied: x.y contains a line break"},
      {"ValueTrimmedOfUnicodeWhiteSpace",
       {"nebula_dir=\u00a0/srv/n \u3000", "role=\tlaptop"},
       {},
       set + "'nebula_dir=/srv/n' 'role=laptop'" + restart,
       ""},
      // Trimmed alike, a built value and the same value as the form hands it are one value,
      // whatever Tcl would have taken for white space.
      {"UntouchedValueWithTclOnlyBlanks",
       {"telemetry.loki_push=\uFEFFhttp://l\nrole=server\u200B ", "role=laptop"},
       {"telemetry.loki_push=\uFEFFhttp://l\nrole=server\u200B"},
       set + "'role=laptop'" + restart,
       ""},
      {"BlankThatWasBlankStaysOut",
       {"telemetry.loki_push= \t", "nebula_service=", "role=laptop"},
       {},
       set + "'role=laptop'" + restart,
       "",
       {"role"}},
      {"EmptiedStopsAll",
       {"role=laptop", "telemetry.prometheus_remote_write= \u00a0", "update.channel=beta"},
       {},
       std::nullopt,
       "Nothing applied: Prometheus can't be emptied here",
       {"role", "telemetry.prometheus_remote_write", "update.channel"}},
      {"EmptiedAmongUnchanged",
       {"role=laptop", "nebula_dir="},
       {"role=laptop", "nebula_dir=/etc/nebula-varno"},
       std::nullopt,
       "Nothing applied: Nebula dir can't be emptied here",
       {"role", "nebula_dir"}},
  };
  for (const Case& c : cases) {
    const ApplyPlan plan = applyPlan(c.settings, c.unchanged, c.filled);
    EXPECT_EQ(plan.script, c.script) << c.name;
    EXPECT_EQ(plan.note, c.note) << c.name;
  }
}

// The level is not trimmed. Its leading space stays, and the quote closes and reopens so ";
// reboot" stays inside the one word.
TEST(ConsentScript, QuotesTheLevelAsOneWord) {
  EXPECT_EQ(consentScript("metrics"),
            "/usr/bin/varno config set 'telemetry.level=metrics' && systemctl restart "
            "varno-agentd");
  EXPECT_EQ(consentScript(" full'; reboot"),
            "/usr/bin/varno config set 'telemetry.level= full'\\''; reboot' && systemctl "
            "restart varno-agentd");
}

// The grid is t0 plus whole periods. After started(t), nextStart(now) gives the first grid point
// later than t, or now itself if that point has passed. A late wake-up therefore never moves the
// grid, and a long cycle costs at most one immediate start.
TEST(PollTicker, KeepsTheFiveSecondGridAndDropsMissedTicks) {
  using Clock = PollTicker::Clock;
  const Clock::time_point t0{};
  PollTicker t(t0, 5s);
  // The first cycle comes 5 s after the start.
  EXPECT_EQ(t.nextStart(t0), t0 + 5s);
  t.started(t0 + 5s);
  // A 1-second cycle waits for the next tick.
  EXPECT_EQ(t.nextStart(t0 + 6s), t0 + 10s);
  t.started(t0 + 10s + 3ms);  // woken a little late: the grid does not drift
  // A 7-second cycle (10 -> 17): the tick at 15 fell due, so the next starts at once.
  EXPECT_EQ(t.nextStart(t0 + 17s), t0 + 17s);
  t.started(t0 + 17s);
  // ... and the one after waits for the grid again.
  EXPECT_EQ(t.nextStart(t0 + 18s), t0 + 20s);
  t.started(t0 + 20s);
  // A 12-second cycle (20 -> 32): ticks at 25 and 30 fell due; one runs at once, the
  // other is dropped, so the next cycle waits for 35.
  EXPECT_EQ(t.nextStart(t0 + 32s), t0 + 32s);
  t.started(t0 + 32s);
  EXPECT_EQ(t.nextStart(t0 + 33s), t0 + 35s);
}

}  // namespace
}  // namespace varno::panel
