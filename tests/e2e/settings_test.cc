// The settings and consent views of the real panel: what Apply hands to the privilege prompt,
// and what the agent's tool and the service manager then receive.
#include <gmock/gmock.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "base/fleet.h"
#include "e2e_test_base.h"
#include "panel/tcl_bridge.h"

namespace varno::testing {
namespace {

using namespace std::chrono_literals;

// Drives the real panel's settings and consent views by sending Tcl to the panel process, on a
// fixture machine whose fake pkexec, varno and systemctl log each call they receive. Apply hands
// pkexec one `sh -c` script: `/usr/bin/varno config set` with each key=value single-quoted, then
// `&& systemctl restart varno-agentd`. With VARNO_FAKE_PKEXEC_RUN set, the fake prompt runs that
// script, so the tool and service manager log their calls too; without it, only the pkexec call is
// logged. The work ends after `invoke` returns, so each test waits with `eventually` on a logged
// call before it checks any argv.
class Settings : public E2ETest {};

// The restart of the agent as the fake service manager logged it.
std::vector<FakeCall> restarts(const FixtureMachine& m) {
  std::vector<FakeCall> out;
  // Only calls whose first argument is `restart` count; the size check keeps a bare `systemctl`
  // call from being indexed past its end.
  for (auto& c : m.callsOf("systemctl")) {
    if (c.argv.size() > 1 && c.argv[1] == "restart") out.push_back(c);
  }
  return out;
}

TEST_F(Settings, ApplyWritesEveryValueAsOneWordThenRestartsTheAgent) {
  writeMachine(m, MachineShape{});
  m.fakeEnv["VARNO_FAKE_PKEXEC_RUN"] = "1";
  ASSERT_NO_FATAL_FAILURE(start(".root.a.set"));
  ASSERT_NO_FATAL_FAILURE(press(".root.a.set", ".root.g4.v1"));
  PanelProcess& p = panel();
  EXPECT_EQ(p.send(".root.t cget -text"), "Settings");
  EXPECT_EQ(p.send("set ::cfg_nebula_service"), "nebula-varno0.service");
  EXPECT_EQ(p.send("set ::cfg_role"), "laptop");
  p.screenshot("settings");

  // A value that a shell would act on if it were not quoted: it must reach the tool as text.
  const std::string pwned = m.workDir() + "/pwned";
  // Holds a single quote and a command substitution; a script that broke the quoting would create
  // `pwned`, which is checked after the restart.
  const std::string hostile = "/srv/it's $(touch " + pwned + ")";
  p.recordEvents();
  p.send(
      "set ::cfg_update_channel beta\n"
      "set ::cfg_telemetry_prometheus_remote_write {  http://prom.varno.internal:9090/api/v1/write "
      "}\n"
      "set ::cfg_nebula_dir " +
      panel::q(hostile) +
      "\n"
      ".root.a.ok invoke");

  ASSERT_TRUE(eventually([&] { return !restarts(m).empty(); }, 30s))
      << "the agent was never restarted; calls: " << ::testing::PrintToString(m.calls());

  // The apostrophe closes the quote, adds an escaped quote and reopens it: `it's` becomes
  // `'nebula_dir=/srv/it'\''s …'`, which the shell joins back into one word.
  const std::string quotedDir = "'nebula_dir=/srv/it'\\''s $(touch " + pwned + ")'";
  // Keys come in a fixed order, not the order typed, and the remote-write value typed with spaces
  // around it appears trimmed.
  const std::string script =
      "/usr/bin/varno config set 'telemetry.level=off' "
      "'telemetry.prometheus_remote_write=http://prom.varno.internal:9090/api/v1/write' "
      "'telemetry.journal_max_age=12h' 'update.enabled=true' 'update.channel=beta' "
      "'trust.enabled=true' 'trust.manage_dns=true' 'trust.dns_probe=" +
      std::string(base::kFleetDomain) + "' 'manage_nebula=true' " + quotedDir +
      " 'nebula_service=nebula-varno0.service' 'role=laptop' 'provision_url=" +
      std::string(base::kCertServiceURL) + "' && systemctl restart varno-agentd";
  auto pk = m.callsOf("pkexec");
  ASSERT_EQ(pk.size(), 1u);
  EXPECT_EQ(pk[0].argv, (std::vector<std::string>{"pkexec", "sh", "-c", script}));

  // Run by the prompt's shell, each pair arrives as one argument, exactly as typed.
  auto tool = m.callsOf("varno");
  ASSERT_EQ(tool.size(), 1u);
  EXPECT_EQ(tool[0].argv,
            (std::vector<std::string>{
                "varno", "config", "set", "telemetry.level=off",
                "telemetry.prometheus_remote_write=http://prom.varno.internal:9090/api/v1/write",
                "telemetry.journal_max_age=12h", "update.enabled=true", "update.channel=beta",
                "trust.enabled=true", "trust.manage_dns=true",
                "trust.dns_probe=" + std::string(base::kFleetDomain), "manage_nebula=true",
                "nebula_dir=" + hostile, "nebula_service=nebula-varno0.service", "role=laptop",
                "provision_url=" + std::string(base::kCertServiceURL)}));
  // One restart, and only after the tool, because `&&` chains it to `config set`.
  EXPECT_EQ(restarts(m).size(), 1u);
  EXPECT_EQ(restarts(m)[0].argv,
            (std::vector<std::string>{"systemctl", "restart", "varno-agentd"}));
  EXPECT_FALSE(std::filesystem::exists(pwned)) << "a value ran as a shell command";

  // The done text, then the settings view built again from the file.
  EXPECT_TRUE(eventually(
      [&] {
        auto ev = p.events();
        auto done = std::find(ev.begin(), ev.end(), "bar:Settings applied and agent restarted");
        return done != ev.end() && std::find(done, ev.end(), "build:settings") != ev.end();
      },
      20s))
      << ::testing::PrintToString(p.events());
  auto ev = p.events();
  ASSERT_FALSE(ev.empty());
  // The first event recorded is the busy text, so no earlier status-bar text came in between.
  EXPECT_EQ(ev.front(), "bar:Applying settings…");
  // The rebuilt form reads the file, which the fake tool did not change.
  EXPECT_EQ(p.send("set ::cfg_update_channel"), "stable");
}

TEST_F(Settings, AFileThatCannotBeLoadedKeepsEverythingTheUserDidNotChange) {
  MachineShape shape;
  shape.role = "Server";  // refused by the loader: the form falls back to built-in values
  shape.extraYaml = "nebula_dir: /srv/nebula\n";
  writeMachine(m, shape);
  m.fakeEnv["VARNO_FAKE_PKEXEC_RUN"] = "1";
  ASSERT_NO_FATAL_FAILURE(start(".root.a.set"));
  ASSERT_NO_FATAL_FAILURE(press(".root.a.set", ".root.g4.v1"));
  PanelProcess& p = panel();
  // The status text names the loader's error and says that Apply writes only the changed settings.
  EXPECT_EQ(p.send(".root.s cget -text"),
            "Written to /etc/varno/varno.yaml as root, then the agent restarts so it applies now.\n"
            "Could not read /etc/varno/varno.yaml: config: invalid role \"Server\", must be one "
            "of [server cabinet laptop dev]\n"
            "Built-in values are shown; Apply writes only the settings you change.");
  // The file's `/srv/nebula` is not shown: after the failed load the form holds the built-in
  // value.
  EXPECT_EQ(p.send("set ::cfg_nebula_dir"), "/etc/nebula-varno");
  p.screenshot("settings-unreadable");

  // An Apply with nothing changed stops in the panel; the single pkexec call counted below proves
  // that it ran no prompt.
  EXPECT_EQ(p.send(".root.a.ok invoke\n.root.sb.t cget -text"),
            "Nothing to apply: no setting was changed");

  // Role is set before update.enabled, yet the script below lists update.enabled first, in the
  // form's own order.
  p.send("set ::cfg_role server\nset ::cfg_update_enabled false\n.root.a.ok invoke");
  ASSERT_TRUE(eventually([&] { return !restarts(m).empty(); }, 30s))
      << "the agent was never restarted; calls: " << ::testing::PrintToString(m.calls());
  auto pk = m.callsOf("pkexec");
  ASSERT_EQ(pk.size(), 1u) << "the Apply without changes ran the prompt";
  // Only the two changed settings are written; the built-in values shown for the rest are left out
  // of the script.
  EXPECT_EQ(pk[0].argv, (std::vector<std::string>{
                            "pkexec", "sh", "-c",
                            "/usr/bin/varno config set 'update.enabled=false' 'role=server' && "
                            "systemctl restart varno-agentd"}));
  auto tool = m.callsOf("varno");
  ASSERT_EQ(tool.size(), 1u);
  EXPECT_EQ(tool[0].argv, (std::vector<std::string>{"varno", "config", "set",
                                                    "update.enabled=false", "role=server"}));
}

TEST_F(Settings, AnEmptiedFieldIsNamedAndNothingIsWrittenUntilItHasAValue) {
  writeMachine(m, MachineShape{});
  m.writeEtc("varno/varno.yaml",
             "role: laptop\n"
             "nebula_service: nebula-varno0.service\n"
             "telemetry:\n"
             "  level: metrics\n"
             "  prometheus_remote_write: http://prom.example:9090/api/v1/write\n");
  m.fakeEnv["VARNO_FAKE_PKEXEC_RUN"] = "1";
  ASSERT_NO_FATAL_FAILURE(start(".root.a.set"));
  ASSERT_NO_FATAL_FAILURE(press(".root.a.set", ".root.g4.v1"));
  PanelProcess& p = panel();
  EXPECT_EQ(p.send(".root.g0.v1 get"), "http://prom.example:9090/api/v1/write");

  // Cleared as a user does it, in the entry itself.
  p.send(".root.g0.v1 delete 0 end");
  // Deleting in the entry also empties its bound variable, which is what Apply reads.
  EXPECT_EQ(p.send("set ::cfg_telemetry_prometheus_remote_write"), "");
  // The empty field is refused and named before any prompt is asked.
  EXPECT_EQ(p.send(".root.a.ok invoke\n.root.sb.t cget -text"),
            "Nothing applied: Prometheus can't be emptied here");
  p.screenshot("settings-emptied");

  // Typed again, Apply runs; the prompt is asked this once, so the stopped Apply asked nothing.
  p.send(".root.g0.v1 insert 0 http://prom.example:9091/api/v1/write\n.root.a.ok invoke");
  ASSERT_TRUE(eventually([&] { return !restarts(m).empty(); }, 30s))
      << "the agent was never restarted; calls: " << ::testing::PrintToString(m.calls());
  auto pk = m.callsOf("pkexec");
  // A single call here means that the refused Apply asked nothing and only the second one ran.
  ASSERT_EQ(pk.size(), 1u) << ::testing::PrintToString(pk);
  auto tool = m.callsOf("varno");
  ASSERT_EQ(tool.size(), 1u);
  EXPECT_THAT(tool[0].argv,
              ::testing::Contains(
                  "telemetry.prometheus_remote_write=http://prom.example:9091/api/v1/write"));
}

TEST_F(Settings, ConsentAppliesTheChosenLevelThroughThePrompt) {
  writeMachine(m, MachineShape{});
  ASSERT_NO_FATAL_FAILURE(start(".root.a.con"));
  // The consent view is ready once its fourth level button exists.
  ASSERT_NO_FATAL_FAILURE(press(".root.a.con", ".root.lv.r3"));
  PanelProcess& p = panel();
  EXPECT_EQ(p.send(".root.t cget -text"), "What leaves this machine");
  EXPECT_EQ(p.send("set ::tel_level"), "off");
  // The subtitle is built from the fixture's host name and role.
  EXPECT_EQ(p.send(".root.s cget -text"),
            "dana-laptop is a laptop. Monitoring beyond metrics is your choice.");
  p.screenshot("consent");

  // `r1` picks the metrics level, and that change alone goes into the script.
  p.send(".root.lv.r1 invoke\n.root.a.ok invoke");
  // No PKEXEC_RUN here, so the pkexec call itself is the only sign that Apply ran.
  ASSERT_TRUE(eventually([&] { return !m.callsOf("pkexec").empty(); }, 20s));
  auto pk = m.callsOf("pkexec");
  ASSERT_EQ(pk.size(), 1u);
  EXPECT_EQ(pk[0].argv,
            (std::vector<std::string>{
                "pkexec", "sh", "-c",
                "/usr/bin/varno config set 'telemetry.level=metrics' && systemctl restart "
                "varno-agentd"}));
  // The prompt's fake only answers here; nothing ran behind it.
  EXPECT_TRUE(m.callsOf("varno").empty());
  // The script was only logged, never run, so the restart joined by `&&` never happened.
  EXPECT_TRUE(restarts(m).empty());
}

}  // namespace
}  // namespace varno::testing
