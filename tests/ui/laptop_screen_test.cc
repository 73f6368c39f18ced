// The settings form on a laptop screen shorter than the form (1366x768, see CMakeLists.txt):
// the form scrolls while the buttons and the status bar stay in sight. On a tall screen
// nothing scrolls.
#include <gtest/gtest.h>

#include <string>

#include "panel/views/views.h"
#include "scoped_override.h"
#include "support.h"
#include "tk_support.h"

namespace varno::testing {
namespace {

class SettingsForm : public TkTest {
 protected:
  void show() {
    p().setView("settings");
    p().build();
    eval("update");
  }
  // Whether the pointer at the middle of `path` finds `path` (or a part of it), not something
  // that covers it.
  ::testing::AssertionResult uncovered(const std::string& path) {
    const std::string found =
        eval("winfo containing [expr {[winfo rootx " + path + "] + [winfo width " + path +
             "] / 2}] [expr {[winfo rooty " + path + "] + [winfo height " + path + "] / 2}]");
    if (found == path || found.starts_with(path + ".")) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << found << " covers " << path;
  }
  // Whether `path` lies wholly inside the part of the form that the window shows.
  bool inView(const std::string& path) {
    return eval("expr {[winfo rooty " + path + "] >= [winfo rooty .root.fw] && [winfo rooty " +
                path + "] + [winfo height " + path +
                "] <= [winfo rooty .root.fw] + [winfo height .root.fw]}") == "1";
  }

  TempDir dir_;
  ScopedOverride<std::string> config_{panel::configPath(), dir_.path() + "/varno.yaml"};
};

using LaptopScreen = SettingsForm;

TEST_F(LaptopScreen, SettingsFormScrollsWhileItsButtonsAndStatusBarStayInSight) {
  ASSERT_EQ(eval("winfo screenwidth .") + "x" + eval("winfo screenheight ."), "1366x768");
  show();
  EXPECT_LE(std::stoi(eval("winfo height .")), 768);
  for (const char* w : {".root.t", ".root.s", ".root.a.ok", ".root.a.rev", ".root.a.back",
                        ".root.sb.t", ".root.fw.sb"}) {
    EXPECT_TRUE(shownWhole(w));
    EXPECT_TRUE(uncovered(w));
  }
  EXPECT_TRUE(inView(".root.g0.v0"));
  EXPECT_FALSE(inView(".root.g4.v1"));
  screenshot("settings-laptop-screen");

  // The wheel over the form scrolls it (X11 buttons 4 and 5), a combobox under the pointer
  // included, which keeps its value.
  for (int i = 0; i < 30; ++i) eval("event generate .root.g0.v0 <Button-5>");
  eval("update");
  EXPECT_EQ(eval("set ::cfg_telemetry_level"), "off");
  EXPECT_TRUE(inView(".root.g4.v1"));
  EXPECT_FALSE(inView(".root.g0.v0"));
  EXPECT_TRUE(uncovered(".root.g4.v1"));
  // Scrolled out of the form's part of the window, a group hides behind what is above.
  EXPECT_TRUE(uncovered(".root.s"));
  // Nor does it show in the gaps above the form, such as the window's top edge.
  const std::string above = eval(
      "winfo containing [expr {[winfo rootx .] + [winfo width .] / 2}] [expr {[winfo rooty .] + "
      "4}]");
  EXPECT_FALSE(above.starts_with(".root.g")) << above;
  for (const char* w : {".root.a.ok", ".root.sb.t"}) EXPECT_TRUE(uncovered(w));
  screenshot("settings-laptop-screen-scrolled");

  // The other wheel event, and the scroll bar, bring the top back.
  for (int i = 0; i < 30; ++i) eval("event generate .root.g4.v1 <MouseWheel> -delta 120");
  eval("update");
  EXPECT_TRUE(inView(".root.g0.v0"));
  eval("{*}[.root.fw.sb cget -command] moveto 1\nupdate");
  EXPECT_TRUE(inView(".root.g4.v1"));
}

TEST_F(LaptopScreen, ASizeTheUserGivesTheSettingsWindowOutlastsRevertAndARebuild) {
  show();
  eval("wm geometry . [winfo width .]x450\nupdate");
  const std::string size = eval("winfo width .") + "x" + eval("winfo height .");
  ASSERT_EQ(eval("winfo height ."), "450");
  // Revert, then the rebuild that follows a successful Apply.
  eval(".root.a.rev invoke\nupdate");
  EXPECT_EQ(eval("winfo width .") + "x" + eval("winfo height ."), size);
  p().build();
  eval("update");
  EXPECT_EQ(eval("winfo width .") + "x" + eval("winfo height ."), size);
  for (const char* w : {".root.a.ok", ".root.a.rev", ".root.sb.t", ".root.fw.sb"}) {
    EXPECT_TRUE(shownWhole(w));
    EXPECT_TRUE(uncovered(w));
  }

  // Made so short that the buttons are out of sight, the window grows back to show them.
  eval("wm geometry . [winfo width .]x120\nupdate");
  eval(".root.a.rev invoke\nupdate");
  EXPECT_LT(std::stoi(eval("winfo height .")), 450);
  for (const char* w : {".root.a.ok", ".root.sb.t"}) EXPECT_TRUE(shownWhole(w));
}

TEST_F(SettingsForm, OnATallScreenNothingScrolls) {
  ASSERT_GE(std::stoi(eval("winfo screenheight .")), 1000);
  show();
  EXPECT_EQ(eval("expr {[winfo exists .root.fw.sb] && [winfo ismapped .root.fw.sb]}"), "0");
  EXPECT_EQ(eval("winfo height ."), eval("winfo reqheight ."));
  const std::string top = eval("winfo rooty .root.g0");
  for (int i = 0; i < 10; ++i) eval("event generate .root.g2.v2 <Button-5>");
  eval("update");
  EXPECT_EQ(eval("winfo rooty .root.g0"), top);
  for (const char* w : {".root.g0", ".root.g4", ".root.a.ok", ".root.sb.t"}) {
    EXPECT_TRUE(shownWhole(w));
    EXPECT_TRUE(uncovered(w));
  }
}

}  // namespace
}  // namespace varno::testing
