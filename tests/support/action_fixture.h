// A live panel whose actions run the fake programs of tests/fakes: pkexec, the agent's tool,
// systemctl, apt-get and a clipboard tool first on PATH, every call logged, the gathering
// replaced, and every worker waited for before the next test.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "fake_log.h"
#include "scoped_override.h"
#include "support.h"
#include "tk_support.h"

namespace varno::testing {

// Whether a directory can be laid over /usr/bin in a private mount namespace (root only).
bool canOverlayUsrBin();

// What Tk's error box showed.
struct ErrorBox {
  std::string title;
  std::string message;
  std::string image;  // the icon's image name
};

class ActionTest : public TkTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Sets an environment variable (nullopt unsets it) until the test ends.
  void env(const std::string& name, std::optional<std::string> value);

  // Stores `r` as the panel's report and builds the status view from it.
  void showStatus(const status::StatusReport& r);

  // Waits until every worker of an action, fix or join has ended.
  void waitIdle();

  // Waits for the error box, reads it and presses its OK button.
  std::optional<ErrorBox> closeBox();
  bool boxOpen();

  // The calls of the fake programs so far, in order.
  std::vector<FakeCall> calls() const { return readFakeLog(log); }

  std::string statusText() { return text(".root.sb.t"); }

  // The report the replaced gathering returns.
  void setGathered(const status::StatusReport& r);
  // How often the panel gathered, and the status bar's text at each gathering.
  std::vector<std::string> statusAtGathers();

  TempDir dir;
  const std::string bin = dir.path() + "/bin";
  // Laid over /usr/bin for VARNO_FAKE_PKEXEC_USR_BIN: the fake /usr/bin/varno.
  const std::string usrBin = dir.path() + "/usr-bin";
  const std::string log = dir.path() + "/calls.log";

 private:
  std::vector<std::unique_ptr<ScopedEnv>> envs_;
  std::mutex mu_;
  status::StatusReport gathered_;
  std::vector<std::string> atGathers_;
  std::optional<ScopedOverride<std::function<status::StatusReport()>>> gather_;
};

}  // namespace varno::testing
