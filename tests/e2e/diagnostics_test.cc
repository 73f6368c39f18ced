// The diagnostics view of the real panel: the tool's self-check and the agent's journal.
#include <regex>
#include <string>
#include <vector>

#include "e2e_test_base.h"

namespace varno::testing {
namespace {

using namespace std::chrono_literals;

class Diagnostics : public E2ETest {};

TEST_F(Diagnostics, ShowsTheSelfCheckAndTheJournalAsTheyCame) {
  writeMachine(m, MachineShape{});
  const std::string doctor =
      "varno doctor 0.9.5\n"
      "  config      ok   /etc/varno/varno.yaml\n"
      "  client.crt  ok   199 days left\n"
      "  token       [redacted]\n";
  // Journal lines a script would act on if they were not passed as text.
  const std::string journal =
      "2025-12-14T06:00:01+0000 ws-07 varno-agentd[812]: loop: start {dns nebula} [1/3]\n"
      "2025-12-14T06:00:02+0000 ws-07 varno-agentd[812]: dns: probe \"varno.internal\" $HOME "
      "\\ok } [exec touch /tmp/x]\n";
  m.fakeEnv["VARNO_FAKE_VARNO_OUTPUT"] = "\n" + doctor + "\n\n";
  m.fakeEnv["VARNO_FAKE_JOURNALCTL_OUTPUT"] = journal;

  ASSERT_NO_FATAL_FAILURE(start(".root.a.dia"));
  ASSERT_NO_FATAL_FAILURE(press(".root.a.dia", ".root.txt"));
  PanelProcess& p = panel();

  auto trimmed = [](std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
    while (!s.empty() && (s.front() == '\n' || s.front() == ' ')) s.erase(0, 1);
    return s;
  };
  // Tk hands the text back with its own final line feed.
  const std::string expected =
      trimmed(doctor) + "\n\n── journalctl -u varno-agentd -n 100 ──\n" + trimmed(journal) + "\n\n";
  auto text = p.waitForText(".root.txt get 1.0 end", expected);
  EXPECT_TRUE(text.ok) << "the text reads:\n" << text.last;

  auto bar = p.waitFor(".root.sb.t cget -text", [](const std::string& s) {
    return std::regex_match(s, std::regex("Collected [0-2][0-9]:[0-5][0-9]:[0-6][0-9]\\. Nothing "
                                          "here needs root\\."));
  });
  EXPECT_TRUE(bar.ok) << bar.last;
  std::string geometry = p.send("wm geometry .");
  EXPECT_EQ(geometry.rfind("760x560", 0), 0u) << geometry;
  // At the fixed size the tall text must leave the status bar on screen.
  EXPECT_EQ(p.send("winfo ismapped .root.sb.t"), "1");
  EXPECT_EQ(
      p.send("scan [wm geometry .] {%dx%d} w h\n"
             "expr {[winfo rooty .root.sb] + [winfo height .root.sb] <= [winfo rooty .] + $h}"),
      "1");
  p.screenshot("diagnostics");

  // Both programs ran as the desktop user, with exactly these words; nothing asked for root.
  auto tool = m.callsOf("varno");
  ASSERT_EQ(tool.size(), 1u);
  EXPECT_EQ(tool[0].argv, (std::vector<std::string>{"varno", "doctor"}));
  auto jc = m.callsOf("journalctl");
  ASSERT_EQ(jc.size(), 1u);
  EXPECT_EQ(jc[0].argv, (std::vector<std::string>{"journalctl", "-u", "varno-agentd", "-n", "100",
                                                  "--no-pager", "--output", "short-iso"}));
  EXPECT_TRUE(m.callsOf("pkexec").empty());
}

}  // namespace
}  // namespace varno::testing
