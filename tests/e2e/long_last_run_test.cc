// The real panel with a last run whose failures are long or many, as the agent recorded it:
// whether the record is there at start or written while the window shows, the process lives,
// the view stays on the screen, every fix it shows can be scrolled to, and whatever it leaves
// out says so.
#include <string>
#include <vector>

#include "e2e_test_base.h"

namespace varno::testing {
namespace {

using namespace std::chrono_literals;

struct FailedStep {
  std::string name, detail;
};

// A JSON string's content.
std::string jsonText(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
  return out;
}

struct LastRunCase {
  std::string name;
  std::vector<FailedStep> steps;
  // What the view shows of it: problems drawn, the first one's title, and the line on how many
  // more there are ("" when none is left out).
  int shown;
  std::string firstTitle, more;
  // Whether the first problem's detail is cut.
  bool cut;
};

std::vector<LastRunCase> lastRunCases() {
  // apt's output on a mirror that went away: 2,200 lines.
  std::string output;
  for (int i = 1; i <= 2200; ++i) {
    if (i > 1) output += '\n';
    output += "Err:" + std::to_string(i) + " http://deb.varno.internal/stable main amd64 pkg-" +
              std::to_string(i) + " 1.0-" + std::to_string(i) + " [404 Not Found]";
  }
  // One line of about 40,000 words.
  std::string words = "policy check failed:";
  for (int i = 0; i < 40000; ++i) words += " denied" + std::to_string(i % 97);
  std::vector<FailedStep> many;
  for (int i = 0; i < 600; ++i) {
    many.push_back({"step-" + std::to_string(1000 + i), "exit status " + std::to_string(i % 7)});
  }
  return {
      {"output", {{"apt-upgrade", output}}, 1, "Last run: apt-upgrade failed", "", true},
      {"words", {{"policy-sync", words}}, 1, "Last run: policy-sync failed", "", true},
      {"steps", many, 20, "Last run: step-1000 failed", "580 more problems not shown", false},
  };
}

class LongLastRun : public E2ETest, public ::testing::WithParamInterface<int> {
 protected:
  // Writes the fixture's last run, recorded a minute ago, with `steps` as its failed steps.
  void writeLastRun(const std::vector<FailedStep>& steps) {
    const std::string path = m.varlibDir() + "/varno/last-run.json";
    if (recordHead_.empty()) {
      const std::string record = readFile(path);
      recordHead_ = record.substr(0, record.find("\"steps\":["));
    }
    std::string list;
    for (const FailedStep& s : steps) {
      if (!list.empty()) list += ',';
      list += "{\"name\":\"" + jsonText(s.name) + "\",\"result\":\"fail\",\"detail\":\"" +
              jsonText(s.detail) + "\"}";
    }
    // In place: the panel sees the fixture through an overlay, which shows a lower file's
    // new content but not a new file renamed over it.
    m.writeVarlib("varno/last-run.json", recordHead_ + "\"steps\":[" + list + "]}\n");
  }

  // The view shows `c` as its case says, and the panel answers.
  void expectShown(const LastRunCase& c) {
    PanelProcess& p = panel();
    SCOPED_TRACE(c.name);
    ASSERT_EQ(p.waitExit(0ms), std::nullopt) << p.stderrText();
    p.send("update");
    EXPECT_EQ(p.send("expr {[winfo width .] <= [winfo screenwidth .] && "
                     "[winfo height .] <= [winfo screenheight .]}"),
              "1")
        << p.send("wm geometry .");
    // Far inside the 16-bit coordinates of X, whatever the texts.
    EXPECT_LT(std::stoi(p.send("winfo reqheight .root.fin")), 32767 / 2);
    EXPECT_EQ(p.send("llength [lsearch -all -glob [winfo children .root.p] .root.p.f*]"),
              std::to_string(c.shown));
    EXPECT_EQ(p.send(".root.p.f0.t cget -text"), c.firstTitle);
    EXPECT_EQ(p.send("winfo exists .root.p.more"), c.more.empty() ? "0" : "1");
    if (!c.more.empty()) {
      EXPECT_EQ(p.send(".root.p.more cget -text"), c.more);
    }

    // Each detail shows a few lines of its step's, and says so where it left the rest out.
    const std::string lines =
        "font metrics [ttk::style lookup ProblemSmall.TLabel -font] -linespace";
    const int line = std::stoi(p.send(lines));
    for (int i = 0; i < c.shown; ++i) {
      const std::string d = ".root.p.f" + std::to_string(i) + ".d";
      const std::string text = p.send(d + " cget -text");
      EXPECT_EQ(text.ends_with("\u2026"), c.cut) << d << ": " << text.substr(0, 200);
      EXPECT_TRUE(c.steps[i].detail.starts_with(text.substr(0, text.size() - (c.cut ? 3 : 0))))
          << d << ": " << text.substr(0, 200);
      EXPECT_LE(std::stoi(p.send("winfo reqheight " + d)), 8 * line + 4) << d;
    }

    // Each fix shown, and the line on the others, can be scrolled into sight and is then the
    // widget found under the pointer at its middle. The form scrolls by whole steps of 16
    // pixels: asked to show a little above the widget, it does not round past its top.
    std::vector<std::string> reach;
    for (int i = 0; i < c.shown; ++i) reach.push_back(".root.p.f" + std::to_string(i) + ".b");
    if (!c.more.empty()) reach.push_back(".root.p.more");
    for (const std::string& w : reach) {
      const std::string scroll =
          "set top [expr {max(0, [winfo rooty " + w +
          "] - [winfo rooty .root.fin] - 16)}]\n"
          ".root.fw.c yview moveto [expr {double($top) / [winfo reqheight .root.fin]}]\n"
          "update\n"
          "set c .root.fw.c\n"
          "expr {[winfo rooty " +
          w + "] >= [winfo rooty $c] && [winfo rooty " + w + "] + [winfo height " + w +
          "] <= [winfo rooty $c] + [winfo height $c] && [winfo containing [expr {[winfo rootx " +
          w + "] + [winfo width " + w + "] / 2}] [expr {[winfo rooty " + w + "] + [winfo height " +
          w + "] / 2}]] eq {" + w + "}}";
      EXPECT_EQ(p.send(scroll), "1") << w << " cannot be brought into sight";
    }
    p.send(".root.fw.c yview moveto 0\nupdate");
  }

  std::string recordHead_;
};

// Each case at start, then the next one written while the window shows it: every case comes
// both ways.
TEST_P(LongLastRun, LivesAndShowsACutViewWhoseFixesCanAllBeReached) {
  const std::vector<LastRunCase> cases = lastRunCases();
  const LastRunCase& first = cases[GetParam()];
  const LastRunCase& next = cases[(GetParam() + 1) % cases.size()];
  writeMachine(m, MachineShape{});
  ASSERT_NO_FATAL_FAILURE(writeLastRun(first.steps));
  ASSERT_NO_FATAL_FAILURE(start(".root.p.f0"));
  PanelProcess& p = panel();
  ASSERT_NO_FATAL_FAILURE(expectShown(first));
  p.screenshot("long-last-run-" + first.name);

  ASSERT_NO_FATAL_FAILURE(writeLastRun(next.steps));
  const auto redrawn = p.waitFor(
      "catch {.root.p.f0.t cget -text} t\nset t",
      [&](const std::string& t) { return t == next.firstTitle; }, 20s);
  ASSERT_TRUE(redrawn.ok) << "still showing: " << redrawn.last.substr(0, 200) << "\nstderr:\n"
                          << p.stderrText().substr(0, 2000);
  ASSERT_NO_FATAL_FAILURE(expectShown(next));

  // A fix shown last still runs its own problem's: the Diagnostics view.
  const std::string last = ".root.p.f" + std::to_string(next.shown - 1) + ".b";
  EXPECT_EQ(p.send(last + " cget -text"), "Diagnostics");
  ASSERT_NO_FATAL_FAILURE(press(last, ".root.txt"));
  EXPECT_EQ(p.waitExit(0ms), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Recorded, LongLastRun, ::testing::Values(0, 1, 2),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return lastRunCases()[info.param].name + "AtStart";
                         });

}  // namespace
}  // namespace varno::testing
