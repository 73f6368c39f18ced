/*
 * Tests the state marks that markFor gives and the Tcl script that Panel::buildStatus writes for a
 * status report. Each script test fills a StatusReport, runs buildStatus on a fresh Panel, and
 * searches the appended script for exact widget commands. It also checks the list of detail-label
 * paths that buildStatus returns. Problem rows are addressed by position as .root.p.f<i>, and each
 * fix button passes that same index to varno::action.
 */
#include "panel/views/status_view.h"

#include <gtest/gtest.h>

#include "panel/panel.h"

namespace varno::panel {
namespace {

using status::Problem;

bool contains(const std::string& s, const std::string& part) {
  return s.find(part) != std::string::npos;
}

TEST(StatusViewMarkFor, States) {
  // Only the four exact lower-case marks map to themselves. Any change of case, a trailing space
  // or a longer word such as "failed" falls back to "info".
  const std::pair<const char*, const char*> cases[] = {
      {"ok", "ok"},   {"fail", "fail"},  {"info", "info"},   {"warn", "warn"}, {"", "info"},
      {"OK", "info"}, {"warn ", "info"}, {"failed", "info"}, {"error", "info"}};
  // Streaming the state names the failing input, since the loop runs all cases in one test.
  for (const auto& [state, mark] : cases) EXPECT_EQ(markFor(state), mark) << state;
}

// The view text alone, without a window: which problems get a detail label and a fix button.
TEST(StatusViewScript, DetailLabelsAndFixButtons) {
  struct Case {
    Problem p;
    bool detail, button;
  };
  // Per these cases, a detail label needs the fourth field. A button needs the fifth (its text)
  // and at least one of the sixth and seventh, so "Fix" with both empty gets no button.
  const Case cases[] = {
      {{"fail", "c", "T", "D", "Fix", "rotate", "sudo varno rotate"}, true, true},
      {{"warn", "c", "T", "", "Open", "settings", ""}, false, true},
      {{"warn", "c", "T", "D", "Run", "", "sudo x"}, true, true},
      {{"warn", "c", "T", "D", "Fix", "", ""}, true, false},
      {{"warn", "c", "T", "", "", "rotate", "sudo x"}, false, false},
  };
  status::StatusReport r;
  for (const Case& c : cases) r.Problems.push_back(c.p);
  Panel panel;
  std::string script;
  // buildStatus appends to script and returns the paths of the detail labels it made, in row
  // order.
  const std::vector<std::string> details = panel.buildStatus(script, r);

  std::vector<std::string> wantDetails;
  for (size_t i = 0; i < std::size(cases); ++i) {
    // The frame index is the problem's place in r.Problems, not a count of shown buttons or
    // details.
    const std::string f = ".root.p.f" + std::to_string(i);
    if (cases[i].detail) wantDetails.push_back(f + ".d");
    EXPECT_EQ(contains(script, "ttk::button " + f + ".b "), cases[i].button) << f;
    if (cases[i].button) {
      // The trailing newline pins the index as the whole braced argument, so "1" cannot match
      // inside "10".
      EXPECT_TRUE(contains(script, "-command {varno::action " + std::to_string(i) + "}\n")) << f;
    }
  }
  EXPECT_EQ(details, wantDetails);
}

TEST(StatusViewScript, NoProblemsNoProblemFrame) {
  status::StatusReport r;
  Panel panel;
  std::string script;
  // With no problems there are no detail labels, and the problem frame .root.p is never created.
  EXPECT_TRUE(panel.buildStatus(script, r).empty());
  EXPECT_FALSE(contains(script, ".root.p"));
  // The section frame is still written, so the view keeps its layout when the list is empty.
  EXPECT_TRUE(contains(script, "ttk::frame .root.sec\n"));
}

// A list longer than the view shows is cut after its first twenty problems, each fix still
// passing its problem's place, with a line on how many are left out.
TEST(StatusViewScript, ALongListShowsItsFirstProblemsAndHowManyMore) {
  // 20 equals kProblemsShown, so exactly that many shows no "more" line. 21 leaves 1 and uses the
  // singular. 620 leaves 600 and uses the plural.
  const std::pair<int, const char*> cases[] = {
      {20, nullptr},
      {21, "1 more problem not shown"},
      {620, "600 more problems not shown"},
  };
  for (const auto& [count, more] : cases) {
    SCOPED_TRACE(count);
    status::StatusReport r;
    for (int i = 0; i < count; ++i) {
      r.Problems.push_back({"warn", "c", "T" + std::to_string(i), "D", "Fix", "diagnostics", ""});
    }
    Panel panel;
    std::string script;
    // The returned detail paths stop at the shown rows, so their count never exceeds 20.
    EXPECT_EQ(panel.buildStatus(script, r).size(), 20u);
    for (int i = 0; i < 20; ++i) {
      const std::string f = ".root.p.f" + std::to_string(i);
      EXPECT_TRUE(contains(script, "varnoWrap " + f + ".t 0 8 \"T" + std::to_string(i) + "\"\n"));
      EXPECT_TRUE(contains(script, "ttk::button " + f +
                                       ".b -text \"Fix\" -command {varno::action " +
                                       std::to_string(i) + "}\n"));
    }
    // The twenty-first row (index 20) is never created, so no widget under .root.p.f20 appears.
    EXPECT_FALSE(contains(script, ".root.p.f20"));
    if (more) {
      EXPECT_TRUE(contains(script, "ttk::label .root.p.more -style Muted.TLabel -text \"" +
                                       std::string(more) + "\"\npack .root.p.more -anchor w"));
    } else {
      EXPECT_FALSE(contains(script, ".root.p.more"));
    }
  }
}

}  // namespace
}  // namespace varno::panel
