// The status view in a real Tk: what the window shows for a report, its two layouts, and
// what its buttons call.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/fleet.h"
#include "base/time.h"
#include "command_recorder.h"
#include "panel_access.h"
#include "status/diagnose.h"
#include "tk_support.h"

namespace varno::testing {
namespace {

using panel::PanelTestAccess;
using status::Problem;
using status::StatusReport;

// Drives the panel's status view inside a live Tk interpreter. Each test builds a StatusReport,
// mostly starting from healthyServer, and passes it through the fixture's show. It then queries
// widget text, styles, images and grid or pack geometry with Tcl and compares them with expected
// values. Resizes go through wm geometry so the Configure binding relays the view out, and
// CommandRecorder captures the panel commands that buttons invoke. worsenedServer and the
// long-text cases let status::Diagnose produce the problems, while valuesAndDetails and fitsAcross
// check that labels stay whole inside the window; kDot is the separator the view puts between
// parts of one line.
const std::string kDot = "  \u00b7  ";

// A healthy enrolled server as the agent would report it.
StatusReport healthyServer() {
  // The aggregates below are filled positionally, so each value lands in the field of the same
  // position in its struct; the mesh address given here is the one the copy button is later
  // expected to pass on.
  StatusReport r;
  r.Role = "server";
  r.RenewDays = 30;
  r.Enrolled = true;
  r.Identity = {"web-03",    "",
                "web-03",    "4f1c9a2be07d4c33a1e5b8f09d2c6e71",
                "server",    "ops@example.org",
                "",          "1.4.2",
                "10.42.0.17"};
  r.Nebula = {true, "nebula1", "10.42.0.17", "nebula-varno.service"};
  r.DNS = {"ca.varno.internal", true, true, "", false};
  r.Certs.Client = {true, false, 74, "2026-09-30T12:00:00Z"};
  r.Certs.Host = {true, false, 12, "2026-08-01T08:00:00+02:00"};
  r.Wazuh = {true, true};
  r.Agent = {true, true};
  r.Repos.Docker = true;
  r.Repos.Pacman = true;
  r.Telemetry = {"system", true, true};
  r.Update = {true, "stable", 7, true, true, ""};
  return r;
}

// Builds a Problem in field order severity, code, title, detail, action, action id, command. The
// code is fixed because none of these tests look at it, and every later part defaults to empty so
// callers can leave off what they do not need.
Problem problem(std::string severity, std::string title, std::string detail = "",
                std::string action = "", std::string actionID = "", std::string command = "") {
  return {std::move(severity), "code",
          std::move(title),    std::move(detail),
          std::move(action),   std::move(actionID),
          std::move(command)};
}

// The panel commands that the view's buttons call.
CommandRecorder recordCommands() { return CommandRecorder({"copy", "action", "view", "open"}); }

using Calls = std::vector<std::vector<std::string>>;

// Fixture on top of TkTest that shows a report in the status view and reads widgets back as
// strings, so every expectation is a plain string comparison.
class StatusViewTest : public TkTest {
 protected:
  // Ordering matters: the report and read time must be in place before build, and the final update
  // lets geometry settle so that later grid and winfo queries see real sizes.
  void show(const StatusReport& r) {
    PanelTestAccess::setReport(p(), r);
    // Three seconds in the past, so the status bar reads "updated 3s ago", as
    // StatusViewTest.StatusBarLiveLineAndMachineID expects.
    PanelTestAccess::setLastRead(p(), std::chrono::steady_clock::now() - std::chrono::seconds(3));
    p().setView("status");
    p().build();
    eval("update");
  }
  // Sets the main window's width the way a user would; the Configure binding reports it.
  void resizeTo(int width) {
    // The update lets the window manager apply the size and the Configure binding run before
    // anything is measured.
    eval("wm geometry . " + std::to_string(width) + "x700\nupdate");
    // Stops the test at once if the window did not take the width, since every later layout check
    // depends on it.
    ASSERT_EQ(eval("winfo width ."), std::to_string(width));
  }
  std::string cget(const std::string& path, const std::string& option) {
    return eval(path + " cget " + option);
  }
  std::vector<std::string> children(const std::string& path) {
    std::vector<std::string> out;
    // The C++ "\\n" reaches Tcl as \n, which join turns into a newline separator; an empty child
    // list gives an empty string, the loop never runs and the result is an empty vector.
    std::string list = eval("join [winfo children " + path + "] \\n");
    size_t start = 0;
    while (start < list.size()) {
      size_t end = list.find('\n', start);
      if (end == std::string::npos) end = list.size();
      out.push_back(list.substr(start, end - start));
      start = end + 1;
    }
    return out;
  }
};

TEST_F(StatusViewTest, HeaderTitleSubtitleAndMeshAddress) {
  struct Case {
    std::string display, host, alias, role, owner, version, meshIP, iface;
    std::string title, subtitle;
  };
  // Case one has an alias, so the host follows in parentheses; case two has no alias or interface
  // and an owner between role and version; case three leaves everything empty and expects the
  // fallback title "This machine" with an empty subtitle.
  const Case cases[] = {
      {"Front desk", "pc-17", "Front desk", "laptop", "", "1.4.2", "10.42.0.9", "nebula1",
       "Front desk  (pc-17)", "laptop" + kDot + "agent 1.4.2"},
      {"web-03", "web-03", "", "server", "ops@example.org", "1.4.2", "10.42.0.17", "", "web-03",
       "server" + kDot + "ops@example.org" + kDot + "agent 1.4.2"},
      {"", "", "", "", "", "", "", "nebula1", "This machine", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    StatusReport r = healthyServer();
    r.Identity.DisplayName = c.display;
    r.Identity.Hostname = c.host;
    r.Identity.Alias = c.alias;
    r.Identity.Role = c.role;
    r.Identity.Owner = c.owner;
    r.Identity.Version = c.version;
    r.Identity.MeshIP = c.meshIP;
    r.Nebula.Interface = c.iface;
    // Marked down on purpose, so a passing run shows the interface label does not depend on the
    // mesh being up.
    r.Nebula.Up = false;  // the interface label shows whether or not the mesh is up
    show(r);

    EXPECT_EQ(cget(".root.h.logo", "-image"), "ic_logo");
    EXPECT_EQ(text(".root.h.t"), c.title);
    EXPECT_EQ(cget(".root.h.t", "-style"), "Title.TLabel");
    EXPECT_EQ(text(".root.h.s"), c.subtitle);
    EXPECT_EQ(cget(".root.h.s", "-style"), "Muted.TLabel");

    // The address row exists only with a mesh address, and its interface label needs an interface
    // as well.
    EXPECT_EQ(exists(".root.h.ip"), !c.meshIP.empty());
    EXPECT_EQ(exists(".root.h.ip.c"), !c.meshIP.empty());
    EXPECT_EQ(exists(".root.h.ip.i"), !c.meshIP.empty() && !c.iface.empty());
    // Without an address there is no row whose geometry could be checked.
    if (c.meshIP.empty()) continue;
    auto g = gridInfo(".root.h.ip");
    EXPECT_EQ(g["row"], "2");
    EXPECT_EQ(g["column"], "1");
    EXPECT_EQ(g["sticky"], "w");
    EXPECT_EQ(text(".root.h.ip.a"), c.meshIP);
    EXPECT_EQ(cget(".root.h.ip.a", "-style"), "Mono.TLabel");
    EXPECT_EQ(text(".root.h.ip.c"), "Copy");
    EXPECT_EQ(cget(".root.h.ip.c", "-image"), "ic_copy");
    // Pack order is address, then interface when present, then the copy button.
    EXPECT_EQ(eval("pack slaves .root.h.ip"), c.iface.empty()
                                                  ? ".root.h.ip.a .root.h.ip.c"
                                                  : ".root.h.ip.a .root.h.ip.i .root.h.ip.c");
    if (!c.iface.empty()) {
      EXPECT_EQ(text(".root.h.ip.i"), c.iface);
      EXPECT_EQ(cget(".root.h.ip.i", "-style"), "Small.TLabel");
    }
  }
}

TEST_F(StatusViewTest, NoProblemsSectionsFollowTheHeader) {
  show(healthyServer());
  // With no problems the problem area is not created and no detail label is recorded for
  // rewrapping.
  EXPECT_FALSE(exists(".root.p"));
  EXPECT_TRUE(PanelTestAccess::detailLabels(p()).empty());
  // The sections sit in the part that scrolls, between the header and the action row.
  EXPECT_EQ(eval("pack slaves .root"), ".root.sb .root.sbsep .root.h .root.a .root.fw");
  // Only the sections frame is packed inside .root.fin when there are no problems.
  EXPECT_EQ(eval("pack slaves .root.fin"), ".root.sec");
}

TEST_F(StatusViewTest, OneFailingProblemWithDetailAndFix) {
  StatusReport r = healthyServer();
  r.Problems = {problem("fail", "Client certificate expired", "An admin has to reissue it.",
                        "Rotate now", "rotate", "sudo /usr/bin/varno rotate")};
  show(r);

  const std::string f = ".root.p.f0";
  // One problem gives exactly one frame, numbered from zero.
  EXPECT_EQ(children(".root.p"), std::vector<std::string>{f});
  EXPECT_EQ(cget(f, "-style"), "Fail.TFrame");
  EXPECT_EQ(cget(f + ".i", "-style"), "Fail.TLabel");
  EXPECT_EQ(cget(f + ".i", "-image"), "ic_fail");
  EXPECT_EQ(cget(f + ".t", "-style"), "FailBold.TLabel");
  EXPECT_EQ(text(f + ".t"), "Client certificate expired");
  EXPECT_EQ(cget(f + ".d", "-style"), "FailSmall.TLabel");
  EXPECT_EQ(text(f + ".d"), "An admin has to reissue it.");
  EXPECT_EQ(text(f + ".b"), "Rotate now");
  // The detail label is recorded, and LayoutFollowsTheWindowWidth shows those recorded labels get
  // their wrap length set on relayout.
  EXPECT_EQ(PanelTestAccess::detailLabels(p()), std::vector<std::string>{f + ".d"});

  auto d = gridInfo(f + ".d");
  EXPECT_EQ(d["row"], "1");
  EXPECT_EQ(d["column"], "1");
  auto b = gridInfo(f + ".b");
  EXPECT_EQ(b["row"], "0");
  EXPECT_EQ(b["column"], "2");
  EXPECT_EQ(b["rowspan"], "2");
  // The button spans both rows at the top right, so it stays beside both title and detail.
  EXPECT_EQ(b["sticky"], "ne");
  EXPECT_EQ(eval("pack slaves .root"), ".root.sb .root.sbsep .root.h .root.a .root.fw");
  // Problems are packed above the sections inside .root.fin.
  EXPECT_EQ(eval("pack slaves .root.fin"), ".root.p .root.sec");
}

TEST_F(StatusViewTest, ProblemStylesButtonsAndDetails) {
  StatusReport r = healthyServer();
  r.Problems = {
      problem("warn", "Agent is not enabled at boot"),
      problem("fail", "Agent service stopped", "Nothing renews certificates.", "Start agent",
              "start-agent", "sudo systemctl start varno-agentd"),
      problem("notice", "Telemetry has no endpoint", "Set the endpoint.", "Settings", "", ""),
      problem("warn", "DNS repair needs systemd-resolved", "", "Open settings", "settings", ""),
  };
  show(r);

  struct Want {
    std::string family, image;
    bool detail, button;
  };
  // Severity picks the style family and icon: fail gives the Fail family, while warn and notice
  // share the Problem family with different icons. A button appears only for the two problems that
  // carry an action together with an id or command; the first has no action at all.
  const Want want[] = {
      {"Problem", "ic_warn", false, false},
      {"Fail", "ic_fail", true, true},
      {"Problem", "ic_info", true, false},  // an action without command or id has no button
      {"Problem", "ic_warn", false, true},
  };
  for (size_t i = 0; i < std::size(want); ++i) {
    const std::string f = ".root.p.f" + std::to_string(i);
    SCOPED_TRACE(f);
    EXPECT_EQ(cget(f, "-style"), want[i].family + ".TFrame");
    EXPECT_EQ(cget(f + ".i", "-image"), want[i].image);
    EXPECT_EQ(cget(f + ".t", "-style"), want[i].family + "Bold.TLabel");
    EXPECT_EQ(exists(f + ".d"), want[i].detail);
    EXPECT_EQ(exists(f + ".b"), want[i].button);
  }
  // Only frames with a detail contribute, in frame order.
  EXPECT_EQ(PanelTestAccess::detailLabels(p()),
            (std::vector<std::string>{".root.p.f1.d", ".root.p.f2.d"}));
  // Without a detail the fix button still spans both rows of its frame.
  auto b = gridInfo(".root.p.f3.b");
  EXPECT_EQ(b["row"], "0");
  EXPECT_EQ(b["rowspan"], "2");

  CommandRecorder rec = recordCommands();
  eval(".root.p.f1.b invoke\n.root.p.f3.b invoke");
  // The action command receives the problem's index in the list, not its action id or command; f1
  // and f3 give "1" and "3".
  EXPECT_EQ(rec.calls(), (Calls{{"action", "1"}, {"action", "3"}}));
}

TEST_F(StatusViewTest, FourSectionsWithTheirRowsAndStateIcons) {
  StatusReport r = healthyServer();
  // A stopped timer, a downed mesh and a failed last-run step each turn one row away from ic_ok,
  // as the table below lists.
  r.Update.TimerActive = false;
  r.Nebula.Up = false;
  r.LastRun = status::LastRun{base::fromCivil(2026, 5, 4, 9, 7, 0, 0, 0), "1.4.2",
                              std::vector<status::Step>{{"dns", "fail", "timeout"}}};
  show(r);

  struct Box {
    std::string title, icon;
    std::vector<std::pair<std::string, std::string>> rows;  // key, state image
  };
  // The titles begin with a space, which separates the text from the icon on the same label.
  const Box boxes[] = {
      {" Network", "ic_network", {{"Mesh", "ic_fail"}, {"DNS", "ic_ok"}}},
      {" Certificates", "ic_certificate", {{"Client", "ic_ok"}, {"Host", "ic_warn"}}},
      {" Monitoring", "ic_monitoring", {{"Telemetry", "ic_ok"}, {"Wazuh", "ic_ok"}}},
      {" Agent",
       "ic_agent",
       {{"Service", "ic_ok"},
        {"Updates", "ic_warn"},
        {"Repos", "ic_info"},
        {"Last run", "ic_warn"}}},
  };
  for (size_t i = 0; i < 4; ++i) {
    const std::string n = std::to_string(i);
    const std::string box = ".root.sec.s" + n;
    SCOPED_TRACE(box);
    EXPECT_EQ(eval("winfo class " + box), "TLabelframe");
    EXPECT_EQ(cget(box, "-labelwidget"), ".root.sec.l" + n);
    EXPECT_EQ(cget(box, "-style"), "Section.TLabelframe");
    EXPECT_EQ(text(".root.sec.l" + n), boxes[i].title);
    EXPECT_EQ(cget(".root.sec.l" + n, "-image"), boxes[i].icon);
    // Every row is made of three widgets, icon, key and value, so a box's children number three
    // times its rows.
    EXPECT_EQ(children(box).size(), 3 * boxes[i].rows.size());
    for (size_t j = 0; j < boxes[i].rows.size(); ++j) {
      const std::string m = std::to_string(j);
      EXPECT_EQ(cget(box + ".i" + m, "-image"), boxes[i].rows[j].second) << j;
      EXPECT_EQ(text(box + ".k" + m), boxes[i].rows[j].first);
      EXPECT_EQ(cget(box + ".k" + m, "-style"), "Muted.TLabel");
      // A fixed key width of 11 lines up the value column across the rows of a box.
      EXPECT_EQ(cget(box + ".k" + m, "-width"), "11");
      for (const char* part : {".i", ".k", ".v"}) {
        auto g = gridInfo(box + part + m);
        EXPECT_EQ(g["row"], m) << part;
      }
      EXPECT_EQ(gridInfo(box + ".v" + m)["column"], "2");
    }
  }
  EXPECT_EQ(text(".root.sec.s0.v0"), "down");
  // Only the date part of the host certificate's expiry timestamp is shown, without its time or
  // offset.
  EXPECT_EQ(text(".root.sec.s1.v1"), "12 days left" + kDot + "2026-08-01");
  EXPECT_EQ(text(".root.sec.s2.v0"), "metrics and system logs");
  // Repositories are listed pacman first, then docker.
  EXPECT_EQ(text(".root.sec.s3.v2"), "pacman, docker configured");
  // Only the ending is checked because the start of the last-run text is not fixed here.
  EXPECT_TRUE(text(".root.sec.s3.v3").ends_with(kDot + "failed: dns"));
}

TEST_F(StatusViewTest, LayoutFollowsTheWindowWidth) {
  StatusReport r = healthyServer();
  r.Problems = {problem("warn", "Certificate renews soon", "It renews automatically.")};
  show(r);

  struct Want {
    int width;
    std::string rows[4], cols[4], padx[4], col1weight, wrap;
  };
  // 639 and 640 sit on either side of the switch, and the third case returns to narrow so the
  // change back is checked as well. Narrow stacks the four boxes in column 0; wide makes two by
  // two with an 8 px gap right of the left column, gives column 1 weight, and raises the wrap from
  // 330 to 560.
  const Want cases[] = {
      {639, {"0", "1", "2", "3"}, {"0", "0", "0", "0"}, {"0", "0", "0", "0"}, "0", "330"},
      {640, {"0", "0", "1", "1"}, {"0", "1", "0", "1"}, {"0 8", "0", "0 8", "0"}, "1", "560"},
      {639, {"0", "1", "2", "3"}, {"0", "0", "0", "0"}, {"0", "0", "0", "0"}, "0", "330"},
  };
  for (const Want& w : cases) {
    SCOPED_TRACE(w.width);
    resizeTo(w.width);
    EXPECT_EQ(p().isWide(), w.width >= 640);
    for (int i = 0; i < 4; ++i) {
      auto g = gridInfo(".root.sec.s" + std::to_string(i));
      EXPECT_EQ(g["row"], w.rows[i]) << i;
      EXPECT_EQ(g["column"], w.cols[i]) << i;
      EXPECT_EQ(g["padx"], w.padx[i]) << i;
      EXPECT_EQ(g["pady"], "0 8") << i;
      EXPECT_EQ(g["sticky"], "nesw") << i;
    }
    EXPECT_EQ(eval("grid columnconfigure .root.sec 0 -weight"), "1");
    EXPECT_EQ(eval("grid columnconfigure .root.sec 1 -weight"), w.col1weight);
    // The layout's wrap length, or less where the detail's box is narrower.
    EXPECT_EQ(cget(".root.p.f0.d", "-wraplength"),
              std::to_string(std::min(std::stoi(w.wrap), textRoom(".root.p.f0.d"))));
  }

  // A build while the window is wide lays the new view out wide at once.
  resizeTo(700);
  // The width is already wide when this build runs, so no resize event is needed for the wide grid
  // and the 560 wrap.
  show(r);
  EXPECT_EQ(gridInfo(".root.sec.s1")["column"], "1");
  EXPECT_EQ(cget(".root.p.f0.d", "-wraplength"), "560");
}

TEST_F(StatusViewTest, RelayoutWithoutTheStatusViewDoesNothing) {
  show(healthyServer());
  resizeTo(639);
  // Another view on screen, but the status view's detail paths still recorded.
  eval("destroy .root\nttk::frame .root\npack .root");
  PanelTestAccess::setDetailLabels(p(), {".root.p.f0.d"});
  CaptureStderr err;
  resizeTo(700);
  resizeTo(500);
  // Resizing in both directions must print nothing and must not rebuild the sections while another
  // view is shown.
  EXPECT_EQ(err.text(), "");
  EXPECT_FALSE(exists(".root.sec"));
}

TEST_F(StatusViewTest, StatusBarLiveLineAndMachineID) {
  struct Case {
    std::string machineID, right;
  };
  // The right label shows the first 12 characters of the machine ID: 32 characters give the first
  // 12, exactly 12 give all of them, and 11 or none give no label.
  const Case cases[] = {
      {"4f1c9a2be07d4c33a1e5b8f09d2c6e71", "4f1c9a2be07d"},
      {"4f1c9a2be07d", "4f1c9a2be07d"},
      {"4f1c9a2be07", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.machineID);
    StatusReport r = healthyServer();
    r.Identity.MachineID = c.machineID;
    show(r);
    EXPECT_EQ(text(".root.sb.t"), "Live" + kDot + "updated 3s ago");
    EXPECT_EQ(exists(".root.sb.r"), !c.right.empty());
    if (!c.right.empty()) {
      EXPECT_EQ(text(".root.sb.r"), c.right);
      // Packed on the right side, so it sits opposite the live line.
      EXPECT_EQ(eval("dict get [pack info .root.sb.r] -side"), "right");
    }
  }
}

TEST_F(StatusViewTest, ButtonsCallThePanelCommands) {
  StatusReport r = healthyServer();
  show(r);
  EXPECT_EQ(text(".root.a.set"), "Settings");
  EXPECT_EQ(text(".root.a.con"), "What is sent");
  EXPECT_EQ(text(".root.a.dia"), "Diagnostics");
  EXPECT_EQ(text(".root.a.gra"), "Grafana");
  EXPECT_EQ(text(".root.a.pro"), "My profile");
  struct Cell {
    const char* path;
    std::string row, column, padx, pady;
  };
  // Three columns over two rows. Outer edges get zero padding: column 2 has no right gap and row 1
  // no bottom gap.
  const Cell cells[] = {{".root.a.set", "0", "0", "0 6", "0 6"},
                        {".root.a.con", "0", "1", "0 6", "0 6"},
                        {".root.a.dia", "0", "2", "0", "0 6"},
                        {".root.a.gra", "1", "0", "0 6", "0"},
                        {".root.a.pro", "1", "1", "0 6", "0"}};
  for (const Cell& c : cells) {
    SCOPED_TRACE(c.path);
    auto g = gridInfo(c.path);
    EXPECT_EQ(g["row"], c.row);
    EXPECT_EQ(g["column"], c.column);
    EXPECT_EQ(g["padx"], c.padx);
    EXPECT_EQ(g["pady"], c.pady);
    EXPECT_EQ(g["sticky"], "ew");
  }
  // Column 2 is in uniform group "a", so it is kept the same width as the other columns that group
  // shares.
  EXPECT_EQ(eval("grid columnconfigure .root.a 2 -uniform"), "a");

  CommandRecorder rec = recordCommands();
  for (const char* b : {".root.a.set", ".root.a.con", ".root.a.dia", ".root.a.gra", ".root.a.pro",
                        ".root.h.ip.c"}) {
    eval(std::string(b) + " invoke");
  }
  // Each view button names a view, the two open buttons pass the fleet constants, and copy passes
  // the mesh address with a label for what was copied.
  EXPECT_EQ(rec.calls(), (Calls{{"view", "settings"},
                                {"view", "consent"},
                                {"view", "diagnostics"},
                                {"open", std::string(base::kDashboardsURL)},
                                {"open", std::string(base::kFleetWebRoot)},
                                {"copy", "10.42.0.17", "mesh address"}}));
}

// Too narrow for three action buttons side by side, the window shows them in two columns, row
// by row in their order, each whole; widened again, they are back in their three columns.
TEST_F(StatusViewTest, ActionButtonsTakeTwoColumnsInANarrowWindowAndThreeAgainWhenWide) {
  show(healthyServer());
  const char* buttons[] = {".root.a.set", ".root.a.con", ".root.a.dia", ".root.a.gra",
                           ".root.a.pro"};
  // Row, column, padx and pady of each button, and the weight of the third column.
  auto layout = [&] {
    std::string out;
    for (const char* b : buttons) {
      auto g = gridInfo(b);
      out += g["row"] + "," + g["column"] + " {" + g["padx"] + "} {" + g["pady"] + "}\n";
      EXPECT_LE(std::stoi(eval(std::string("winfo reqwidth ") + b)),
                std::stoi(eval(std::string("winfo width ") + b)))
          << b;
    }
    return out + eval("grid columnconfigure .root.a 2 -weight");
  };
  // Row-major, three per row: set, con and dia on row 0, then gra and pro on row 1, with outer
  // padding removed from the last column and row.
  const std::string three =
      "0,0 {0 6} {0 6}\n0,1 {0 6} {0 6}\n0,2 {0} {0 6}\n1,0 {0 6} {0}\n1,1 {0 6} {0}\n1";
  ASSERT_EQ(layout(), three);
  // Two rounds show the switch works repeatedly and not just the first time.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    resizeTo(380);
    // At 380 px there are two per row: set and con, dia and gra, then pro alone on row 2. The
    // right column loses its right padding and column 2 its weight.
    EXPECT_EQ(layout(),
              "0,0 {0 6} {0 6}\n0,1 {0} {0 6}\n1,0 {0 6} {0 6}\n1,1 {0} {0 6}\n2,0 {0 6} {0}\n0");
    resizeTo(1000);
    EXPECT_EQ(layout(), three);
  }
}

TEST_F(StatusViewTest, HostileTextsShowUnchangedAndRunNothing) {
  // Braces, brackets, dollar signs, quotes, backslashes and newlines in every text shown. If any
  // reached Tcl as a script, the variable ::pwned would be created, which the check at the end of
  // each round rejects.
  const std::string hostile[] = {
      "a}b{c ] [set ::pwned 1] $::pwned \" \\ \\n end",
      "}\nexit\n{",
      "\"; set ::pwned 1; \"",
      "[set ::pwned 1]",
      "$tcl_version ${x} \\",
  };
  // Starts with no ::pwned so that any creation of it during the loop is detected.
  eval("catch {unset ::pwned}");
  for (const std::string& h : hostile) {
    SCOPED_TRACE(h);
    StatusReport r = healthyServer();
    r.Identity.DisplayName = h;
    r.Identity.Alias = h;
    // The "host " prefix keeps the hostname different from the display name, so the title is
    // expected with the hostname in parentheses.
    r.Identity.Hostname = "host " + h;
    r.Identity.Owner = h;
    r.Identity.MeshIP = h;
    r.Nebula.Interface = h;
    r.DNS.Probe = h;
    r.Update.Channel = h;
    // Twelve extra characters make the ID long enough that the status bar shows its right label.
    r.Identity.MachineID = h + "0123456789ab";
    // The second problem has a severity that is not a known one; it is expected to fall back to
    // the Problem family with the info icon, and its hostile action id still gives a button.
    r.Problems = {problem("fail", h, h, h, "rotate", "sudo x"), problem(h, h, h, h, h, h)};
    CaptureStderr err;
    show(r);
    EXPECT_EQ(err.text(), "");
    EXPECT_EQ(text(".root.h.t"), h + "  (host " + h + ")");
    EXPECT_EQ(text(".root.h.s"), "server" + kDot + h + kDot + "agent 1.4.2");
    EXPECT_EQ(text(".root.h.ip.a"), h);
    EXPECT_EQ(text(".root.h.ip.i"), h);
    EXPECT_EQ(text(".root.p.f0.t"), h);
    EXPECT_EQ(text(".root.p.f0.d"), h);
    EXPECT_EQ(text(".root.p.f1.b"), h);
    EXPECT_EQ(cget(".root.p.f1", "-style"), "Problem.TFrame");
    EXPECT_EQ(cget(".root.p.f1.i", "-image"), "ic_info");
    EXPECT_EQ(text(".root.sec.s0.v1"), h + " resolves");
    EXPECT_EQ(text(".root.sec.s3.v1"), h + " channel, timer on");

    CommandRecorder rec = recordCommands();
    eval(".root.h.ip.c invoke\n.root.p.f1.b invoke");
    // The copy call carries the hostile address as one argument, and the action call carries only
    // the index "1".
    EXPECT_EQ(rec.calls(), (Calls{{"copy", h, "mesh address"}, {"action", "1"}}));
    EXPECT_EQ(eval("info exists ::pwned"), "0");
  }
}

// The healthy server after things went wrong while the window showed it: three failed steps
// of the last run, a stopped update timer and the maker's repositories.
StatusReport worsenedServer() {
  // The host certificate is given 200 days so that it raises no warning; the problems come from
  // the stopped timer, the extra repository and the failed steps, through Diagnose.
  StatusReport r = healthyServer();
  r.Certs.Host = {true, false, 200, "2026-12-01T08:00:00Z"};
  r.Update.TimerActive = false;
  r.Repos.Npmrc = true;
  r.LastRun = status::LastRun{
      base::fromCivil(2026, 5, 4, 9, 7, 0, 0, 0), "1.4.2",
      std::vector<status::Step>{
          {"certificate-renewal", "fail",
           "the certificate service answered 503 Service Unavailable three times in a row"},
          {"resolver-repair", "fail", "systemd-resolved refused the fleet's DNS route"},
          {"nebula-policy", "fail", "the signed policy bundle was older than the one in use"}}};
  // Problems are derived from the report itself rather than written by hand.
  r.Problems = status::Diagnose(r);
  return r;
}

// Every row value and problem detail of the view on screen.
std::vector<std::string> valuesAndDetails() {
  // Value and detail labels are found by probing consecutive indices until one is missing. Frames
  // without a detail are skipped but the scan goes on, since a later frame may have one.
  std::vector<std::string> out;
  for (int i = 0; i < 4; ++i) {
    const std::string box = ".root.sec.s" + std::to_string(i);
    for (int j = 0; exists(box + ".v" + std::to_string(j)); ++j) {
      out.push_back(box + ".v" + std::to_string(j));
    }
  }
  for (int i = 0; exists(".root.p.f" + std::to_string(i)); ++i) {
    const std::string d = ".root.p.f" + std::to_string(i) + ".d";
    if (exists(d)) out.push_back(d);
  }
  return out;
}

TEST_F(StatusViewTest, ARebuiltViewThatNeedsMoreRoomGrowsTheWindowAndNeverShrinksIt) {
  // The starting size is recorded so the growth after the rebuild can be measured against it.
  show(healthyServer());
  const int width = std::stoi(eval("winfo width ."));
  const int height = std::stoi(eval("winfo height ."));

  // The refresh brings the worse report: the same view is built again.
  show(worsenedServer());
  // The worsened report gives three problems, and everything below depends on them being present.
  ASSERT_EQ(eval("llength [winfo children .root.p]"), "3");
  EXPECT_GE(std::stoi(eval("winfo width .")), width);
  // Width may stay the same, but height must grow, and neither may exceed the screen.
  EXPECT_GT(std::stoi(eval("winfo height .")), height);
  EXPECT_LE(std::stoi(eval("winfo height .")), std::stoi(eval("winfo screenheight .")));
  EXPECT_LE(std::stoi(eval("winfo width .")), std::stoi(eval("winfo screenwidth .")));
  for (const std::string& w : valuesAndDetails()) EXPECT_TRUE(shownWhole(w));
  // The last section box, the last action button and the status bar stand for the bottom and right
  // edges of the view.
  for (const char* w : {".root.sec.s3", ".root.a.pro", ".root.sb.t"}) EXPECT_TRUE(shownWhole(w));
  screenshot("status-view-grown");

  // A size the user chose is kept: a rebuild that needs less never shrinks the window.
  eval("wm geometry . 900x1000\nupdate");
  show(healthyServer());
  // Rebuilding with the smaller report keeps both dimensions exactly.
  EXPECT_EQ(eval("winfo width .") + "x" + eval("winfo height ."), "900x1000");
}

TEST_F(StatusViewTest, ValuesAndDetailsWrapInsideTheirBoxesInBothLayouts) {
  show(worsenedServer());
  for (int width : {560, 760}) {
    SCOPED_TRACE(width);
    // Height is set to the screen height, so only width limits the layout; 560 gives the narrow
    // layout and 760 the wide one.
    eval("wm geometry . " + std::to_string(width) + "x[winfo screenheight .]\nupdate");
    ASSERT_EQ(p().isWide(), width >= 640);
    for (const std::string& w : valuesAndDetails()) EXPECT_TRUE(shownWhole(w));
    // The long value wraps instead of being cut.
    EXPECT_GT(std::stoi(eval("winfo height .root.sec.s3.v3")),
              std::stoi(eval("winfo height .root.sec.s3.k3")) + 4);
    screenshot("status-view-long-values-" + std::to_string(width));
  }
}

// Asked for at most the width it has, and inside the window across.
::testing::AssertionResult fitsAcross(const std::string& path) {
  // Requested width beyond actual width means the text is clipped inside the widget.
  const int req = std::stoi(eval("winfo reqwidth " + path));
  const int has = std::stoi(eval("winfo width " + path));
  // Right edge of the widget minus right edge of the window; above zero means it reaches past the
  // window.
  const int over = std::stoi(eval("expr {[winfo rootx " + path + "] + [winfo width " + path +
                                  "] - [winfo rootx .] - [winfo width .]}"));
  if (req > has || over > 0) {
    return ::testing::AssertionFailure() << path << " asks for " << req << " px, has " << has
                                         << ", reaches " << over << " px beyond the window";
  }
  return ::testing::AssertionSuccess();
}

TEST_F(StatusViewTest, TextsFarWiderThanTheScreenWrapOrAreCutAndTheWindowStaysOnIt) {
  // Each text alone would ask for a window of 32,768 px or more: X refuses its pixmaps
  // (BadAlloc) and Xlib ends the process.
  const std::string alias = "desk-" + std::string(2200, 'w');
  // Thousands of repeated characters make each text far wider than any screen.
  const std::string step = "step-" + std::string(4000, 's');
  const std::string probe = "probe-" + std::string(4000, 'p') + ".varno.internal";
  struct Case {
    std::string name;
    std::function<void(StatusReport&)> make;
    std::vector<std::string> cut;      // one line each, ending in an ellipsis
    std::vector<std::string> wrapped;  // several lines
    std::string view, viewLabel;       // another view that shows the text, cut
  };
  // Each case lists labels expected to end in an ellipsis on one line and labels expected to wrap,
  // plus another view and its label that must cut the same text.
  const Case cases[] = {
      {"long-identity",
       [&](StatusReport& r) {
         r.Identity.DisplayName = alias;
         r.Identity.Alias = alias;
         r.Identity.Owner = "owner-" + std::string(4500, 'o');
         r.Identity.MeshIP = "10.42.0.17-" + std::string(4000, 'm');
       },
       {".root.h.t", ".root.h.s", ".root.h.ip.a"},
       {},
       "consent",
       ".root.s"},
      {"long-step-name",
       [&](StatusReport& r) {
         r.LastRun = status::LastRun{base::fromCivil(2026, 5, 4, 9, 7, 0, 0, 0), "1.4.2",
                                     std::vector<status::Step>{{step, "fail", "it failed"}}};
       },
       {},
       {".root.p.f0.t"},
       "join",
       ".root.warn"},
      // Every line of a name in lines of its own: a text as tall as X allows no window.
      {"step-name-of-many-lines",
       [&](StatusReport& r) {
         std::string name = "step";
         // Three thousand short lines make the name very tall rather than wide.
         for (int i = 0; i < 3000; ++i) name += "\nline " + std::to_string(i);
         r.LastRun = status::LastRun{base::fromCivil(2026, 5, 4, 9, 7, 0, 0, 0), "1.4.2",
                                     std::vector<status::Step>{{name, "fail", "it failed"}}};
       },
       {},
       {".root.p.f0.t"},
       "join",
       ".root.warn"},
      {"long-probe-name",
       [&](StatusReport& r) {
         r.DNS = {probe, true, false, "", false};
       },
       {},
       {".root.p.f0.t"},
       "",
       ""},
  };
  const int screen = std::stoi(eval("winfo screenwidth ."));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StatusReport r = healthyServer();
    // Moved far from expiry so that the certificates add no problem beside the one under test.
    r.Certs.Host = {true, false, 200, "2026-12-01T08:00:00Z"};
    c.make(r);
    r.Problems = status::Diagnose(r);
    // Building another view first makes the status view take its size afresh instead of inheriting
    // the previous case's window.
    p().setView("join");  // the status view is sized afresh for each case
    p().build();
    show(r);

    EXPECT_LE(std::stoi(eval("winfo width .")), screen);
    EXPECT_LE(std::stoi(eval("winfo height .")), std::stoi(eval("winfo screenheight .")));
    for (const std::string& w : c.cut) {
      EXPECT_TRUE(text(w).ends_with("\u2026")) << w << ": " << text(w).substr(0, 40);
      EXPECT_TRUE(fitsAcross(w));
    }
    for (const std::string& w : c.wrapped) {
      // Over 100 px tall shows the text wrapped over several lines instead of being cut to one.
      EXPECT_GT(std::stoi(eval("winfo height " + w)), 100) << w;
      EXPECT_TRUE(fitsAcross(w));
    }
    // Those the tall texts leave in the window.
    for (const std::string& w : valuesAndDetails()) {
      // Tall texts push other widgets out of sight; only those still mapped are checked.
      if (eval("winfo ismapped " + w) == "1") {
        EXPECT_TRUE(fitsAcross(w));
      }
    }
    screenshot("status-view-" + c.name);
    // The probe case has no other view to check.
    if (c.view.empty()) continue;
    p().setView(c.view);
    p().build();
    eval("update");
    EXPECT_LE(std::stoi(eval("winfo width .")), screen);
    // The other view must cut the same long text and keep its label no taller than the screen.
    EXPECT_TRUE(text(c.viewLabel).ends_with("\u2026")) << c.viewLabel;
    EXPECT_TRUE(fitsAcross(c.viewLabel));
    EXPECT_LE(std::stoi(eval("winfo reqheight " + c.viewLabel)),
              std::stoi(eval("winfo screenheight .")));
  }
}

// Screenshots of the view, narrow and wide, with problems, for a person to look at.
TEST_F(StatusViewTest, Screenshots) {
  StatusReport r = healthyServer();
  r.Identity.Alias = "Build box";
  r.Identity.DisplayName = "Build box";
  // Set explicitly so the host row shows the 12-day warning matching the second problem below.
  r.Certs.Host = {true, false, 12, "2026-08-01T08:00:00+02:00"};
  r.Update.TimerActive = false;
  r.DNS.Healthy = false;
  r.LastRun = status::LastRun{base::fromCivil(2026, 5, 4, 9, 7, 0, 0, 0), "1.4.2",
                              std::vector<status::Step>{{"dns", "fail", "timeout"}}};
  r.Problems = {
      problem("fail", "Agent service stopped",
              "Nothing renews certificates or repairs DNS while it is stopped. The machine "
              "drops off the mesh silently when the certificates expire.",
              "Start agent", "start-agent", "sudo systemctl start varno-agentd"),
      problem("warn", "Host certificate expires in 12 days",
              "It renews automatically on the agent's next loop."),
  };
  show(r);
  resizeTo(560);
  // Height is set to what the view asks for so that the screenshot holds the whole view with no
  // empty space.
  eval("wm geometry . 560x[winfo reqheight .]\nupdate");
  const std::string narrow = screenshot("status-view-narrow");
  resizeTo(760);
  eval("wm geometry . 760x[winfo reqheight .]\nupdate");
  const std::string wide = screenshot("status-view-wide");
  EXPECT_TRUE(std::filesystem::exists(narrow));
  EXPECT_TRUE(std::filesystem::exists(wide));
  // The error_code overload reports failure in ec instead of throwing, so a failed copy does not
  // fail the test; ec is not examined.
  std::error_code ec;
  std::filesystem::copy_file(wide, "/tmp/status-view.png",
                             std::filesystem::copy_options::overwrite_existing, ec);
  std::filesystem::copy_file(narrow, "/tmp/status-view-narrow.png",
                             std::filesystem::copy_options::overwrite_existing, ec);
}

}  // namespace
}  // namespace varno::testing
