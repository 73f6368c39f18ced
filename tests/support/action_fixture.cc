#include "action_fixture.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "base/process.h"
#include "panel/actions.h"

namespace varno::testing {

namespace fs = std::filesystem;

bool canOverlayUsrBin() {
  static const bool can = [] {
    TempDir empty;
    return !base::runStatus({"unshare", "-m", "sh", "-c",
                             "mount --make-rprivate / && mount -t overlay overlay -o "
                             "lowerdir=" +
                                 empty.path() + ":/usr/bin /usr/bin"})
                .has_value();
  }();
  return can;
}

void ActionTest::SetUp() {
  TkTest::SetUp();
  fs::create_directories(bin);
  fs::create_directories(usrBin);
  const std::string fakes = VARNO_FAKES_DIR;
  for (const char* name : {"_log.sh", "pkexec", "varno", "systemctl", "apt-get", "xclip"}) {
    fs::create_symlink(fakes + "/" + name, bin + "/" + name);
  }
  for (const char* name : {"_log.sh", "varno"}) {
    fs::create_symlink(fakes + "/" + name, usrBin + "/" + name);
  }
  // The real sh, mv and the like come after the fakes.
  env("PATH", bin + ":/usr/bin:/bin");
  env("VARNO_FAKE_LOG", log);
  for (const char* name :
       {"VARNO_FAKE_PKEXEC_RUN", "VARNO_FAKE_PKEXEC_USR_BIN", "VARNO_FAKE_PKEXEC_HOLD",
        "VARNO_FAKE_PKEXEC_OUTPUT", "VARNO_FAKE_PKEXEC_OUTPUT_FILE", "VARNO_FAKE_PKEXEC_EXIT",
        "VARNO_FAKE_VARNO_OUTPUT", "VARNO_FAKE_VARNO_EXIT", "VARNO_FAKE_SYSTEMCTL_EXIT",
        "VARNO_FAKE_APT_GET_EXIT", "VARNO_FAKE_XCLIP_EXIT", "VARNO_FAKE_PKEXEC_LEAVE",
        "VARNO_FAKE_VARNO_LEAVE", "VARNO_FAKE_PKEXEC_LEAVE_WRITES", "VARNO_FAKE_VARNO_LEAVE_WRITES",
        "WAYLAND_DISPLAY"}) {
    env(name, std::nullopt);
  }
  gather_.emplace(p().gather, [this] {
    // The text on screen when an action's refresh starts gathering.
    auto shown = tryEval("catch {.root.sb.t cget -text} t; set t");
    std::lock_guard lock(mu_);
    atGathers_.push_back(shown ? *shown : "");
    return gathered_;
  });
}

void ActionTest::TearDown() {
  // Prompts a test held and did not let go (it failed before it could) go now, so that their
  // workers end with the test.
  if (const char* hold = std::getenv("VARNO_FAKE_PKEXEC_HOLD"); hold != nullptr && *hold != 0) {
    std::ofstream{hold};
  }
  // A worker still waiting under an error box ends once the box is closed. Generous: a failed
  // test may leave thirty boxes to close in turn on a loaded display.
  const bool idle = waitFor(
      [this] {
        if (boxOpen()) (void)tryEval("catch {.__tk__messagebox.ok invoke}");
        return panel::runningActionWorkers() == 0;
      },
      std::chrono::seconds(120));
  if (!idle) ADD_FAILURE() << "action workers still running at the end of the test";
  // Let Tk finish the geometry and idle work of the last rebuild now: a process that exits
  // while the Tk thread is still busy with it can crash in the X library on its way out.
  (void)tryEval("update");
  gather_.reset();
  // Newest first, so a variable set twice ends with its value from before the test.
  while (!envs_.empty()) envs_.pop_back();
  TkTest::TearDown();
}

void ActionTest::env(const std::string& name, std::optional<std::string> value) {
  envs_.push_back(std::make_unique<ScopedEnv>(name, std::move(value)));
}

void ActionTest::showStatus(const status::StatusReport& r) {
  p().storeReport(r, panel::stableJSON(r));
  setGathered(r);
  p().setView("status");
  p().build();
  // Wide enough that the bar shows every message these tests read in full.
  eval("wm geometry . 1200x900\nupdate");
}

void ActionTest::waitIdle() {
  ASSERT_TRUE(waitFor([] { return panel::runningActionWorkers() == 0; }))
      << "an action worker did not end";
}

bool ActionTest::boxOpen() {
  auto r = tryEval("winfo exists .__tk__messagebox");
  return r && *r == "1";
}

std::optional<ErrorBox> ActionTest::closeBox() {
  // The box exists before its widgets are complete; its OK button is made last.
  if (!waitFor([this] {
        auto r = tryEval("winfo exists .__tk__messagebox.ok");
        return r && *r == "1";
      })) {
    return std::nullopt;
  }
  ErrorBox box;
  box.title = eval("wm title .__tk__messagebox");
  box.message = eval(".__tk__messagebox.msg cget -text");
  box.image = eval(".__tk__messagebox.bitmap cget -image");
  eval(".__tk__messagebox.ok invoke");
  return box;
}

void ActionTest::setGathered(const status::StatusReport& r) {
  std::lock_guard lock(mu_);
  gathered_ = r;
}

std::vector<std::string> ActionTest::statusAtGathers() {
  std::lock_guard lock(mu_);
  return atGathers_;
}

}  // namespace varno::testing
