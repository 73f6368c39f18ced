// The real panel walked from view to view and back: each view shows its own title and
// subtitle once it has settled, whatever view was shown before it.
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "e2e_test_base.h"

namespace varno::testing {
namespace {

using namespace std::chrono_literals;

class ViewWalk : public E2ETest {
 protected:
  struct Shown {
    std::string button;  // pressed to open the view
    std::string widget;  // appears once the view is built
    std::vector<std::pair<std::string, std::string>> texts;
  };

  // Presses the button, lets the view settle (fits run when the window is idle), then checks
  // every text.
  void open(const Shown& v) {
    SCOPED_TRACE("opened with " + v.button);
    ASSERT_NO_FATAL_FAILURE(press(v.button, v.widget));
    (void)panel().send("update");
    std::this_thread::sleep_for(400ms);
    (void)panel().send("update");
    expectTexts(v.texts);
    // Screenshots of the walk, named by the screen they were taken on.
    const std::string screen =
        panel().send("winfo screenwidth .") + "x" + panel().send("winfo screenheight .");
    (void)panel().screenshot("walk-" + screen + "-" + std::to_string(++shot_));
  }
  int shot_ = 0;

  static Shown diagnostics(const std::string& button) {
    return {button,
            ".root.txt",
            {{".root.h.t", "Diagnostics"},
             {".root.s",
              "varno doctor (secrets redacted) and the last 100 lines of the agent journal. "
              "Paste this into an issue."}}};
  }
};

TEST_F(ViewWalk, EveryViewShowsItsOwnTitleAfterAnyOther) {
  writeMachine(m, MachineShape{});
  ASSERT_NO_FATAL_FAILURE(start(".root.sec"));

  const Shown status = {".root.a.back",
                        ".root.sec",
                        {{".root.h.t", "dana-laptop  (WS-07)"},
                         {".root.h.s", "laptop  ·  Dana Kovač  ·  agent 0.9.5"}}};
  const Shown settings = {
      ".root.a.set",
      ".root.a.rev",
      {{".root.t", "Settings"},
       {".root.s",
        "Written to /etc/varno/varno.yaml as root, then the agent restarts so it applies now."}}};
  const Shown consent = {
      ".root.a.con",
      ".root.lv",
      {{".root.t", "What leaves this machine"},
       {".root.s", "dana-laptop is a laptop. Monitoring beyond metrics is your choice."}}};
  Shown diagnosticsBack = status;
  diagnosticsBack.button = ".root.h.back";

  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    ASSERT_NO_FATAL_FAILURE(open(settings));
    ASSERT_NO_FATAL_FAILURE(open(status));
    ASSERT_NO_FATAL_FAILURE(open(consent));
    ASSERT_NO_FATAL_FAILURE(open(status));
    ASSERT_NO_FATAL_FAILURE(open(diagnostics(".root.a.dia")));
    ASSERT_NO_FATAL_FAILURE(open(diagnosticsBack));
  }
}

TEST_F(ViewWalk, JoinToDiagnosticsAndBack) {
  MachineShape shape;
  shape.clientCert = std::nullopt;
  writeMachine(m, shape);
  ASSERT_NO_FATAL_FAILURE(start(".root.join.btn"));

  // Back from diagnostics leads to the status view; there the problem's Join button leads back
  // to the join view.
  const Shown join = {".root.p.f0.b",
                      ".root.join.btn",
                      {{".root.t", "Join the fleet"},
                       {".root.s", "This machine isn't enrolled yet. Three steps."}}};
  const Shown status = {".root.h.back",
                        ".root.sec",
                        {{".root.h.t", "dana-laptop  (WS-07)"},
                         {".root.h.s", "laptop  ·  Dana Kovač  ·  agent 0.9.5"}}};
  (void)panel().send("update");
  std::this_thread::sleep_for(400ms);
  expectTexts(join.texts);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    ASSERT_NO_FATAL_FAILURE(open(diagnostics(".root.diag")));
    ASSERT_NO_FATAL_FAILURE(open(status));
    ASSERT_NO_FATAL_FAILURE(open(join));
  }
}

}  // namespace
}  // namespace varno::testing
