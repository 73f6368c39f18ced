/*
 * Keeps the panel's report fresh. pollLoop wakes on a five-second grid and runs pollCycle, which
 * gathers a report, compares its time-free JSON with the last one and stores both under mu_.
 * Depending on the change and the current view, it then rebuilds the view, refreshes only the
 * status bar's age line on the Tk thread, or leaves the screen alone. refreshNow gathers, stores
 * and always rebuilds.
 */
#include <thread>

#include "panel/panel.h"
#include "status/gather.h"

namespace varno::panel {

namespace {
constexpr auto kPollPeriod = std::chrono::seconds(5);
}

// The report is taken by value, so zeroing its time leaves the caller's report untouched.
std::string stableJSON(status::StatusReport report) {
  report.GeneratedAt = base::zeroTime();
  return report.JSON();
}

status::StatusReport Panel::gatherNow() { return gather ? gather() : status::Gather(); }

void Panel::storeReport(status::StatusReport r, std::string json) {
  std::lock_guard lock(mu_);
  report_ = std::move(r);
  lastJSON_ = std::move(json);
  lastRead_ = std::chrono::steady_clock::now();
}

std::string Panel::liveLine() {
  long long secs;
  {
    std::lock_guard lock(mu_);
    secs = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() -
                                                            lastRead_)
               .count();
  }
  return "Live  \u00B7  updated " + std::to_string(secs) + "s ago";
}

Panel::Cycle Panel::pollCycle() {
  status::StatusReport r = gatherNow();
  std::string js = stableJSON(r);
  bool changed;
  std::string v;
  {
    std::lock_guard lock(mu_);
    changed = js != lastJSON_;
    const bool enrolled = r.Enrolled;
    report_ = std::move(r);
    lastJSON_ = std::move(js);
    lastRead_ = std::chrono::steady_clock::now();
    v = view_;
    // A join view switches to status once a changed report shows enrollment, but not while a join
    // is still running.
    if (changed && v == "join" && enrolled && !joinBusy_) {
      view_ = "status";
      v = "status";
    }
  }
  if (changed && (v == "status" || v == "join")) {
    build();
    return Cycle::Rebuilt;
  }
  if (v == "status") {
    const std::string line = liveLine();
    // A click may have drawn another view since v was read; its status bar is its own.
    ir->runOnTk([&] {
      bool statusShown;
      {
        std::lock_guard lock(mu_);
        statusShown = drawnView_ == "status";
      }
      if (statusShown) setStatusBar(line);
    });
    return Cycle::LiveLine;
  }
  return Cycle::Untouched;
}

void Panel::pollLoop() {
  PollTicker ticker(PollTicker::Clock::now(), kPollPeriod);
  for (;;) {
    std::this_thread::sleep_until(ticker.nextStart(PollTicker::Clock::now()));
    // The actual wake time is recorded, so the ticker can hold its grid when sleep overruns.
    ticker.started(PollTicker::Clock::now());
    pollCycle();
  }
}

void Panel::refreshNow() {
  status::StatusReport r = gatherNow();
  std::string json = stableJSON(r);
  storeReport(std::move(r), std::move(json));
  build();
}

}  // namespace varno::panel
