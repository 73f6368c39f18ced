// Test access to the panel record's private fields.
#pragma once

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "base/process.h"
#include "panel/panel.h"

namespace varno::panel {

// Each accessor holds the panel's mutex mu_ for its whole body, so a test can read or set fields
// while another thread works on the same panel. Getters return values, not references into the
// locked state.
class PanelTestAccess {
 public:
  using Clock = std::chrono::steady_clock;

  // Every field back at its zero value, except the bridge and the gathering.
  static void reset(Panel& p) {
    // The lock is held across every clear, so no other thread that takes mu_ sees a half-reset
    // panel.
    std::lock_guard lock(p.mu_);
    p.view_.clear();
    p.report_ = status::StatusReport{};
    p.lastJSON_.clear();
    p.wide_ = false;
    p.sizedView_.clear();
    p.lastRead_ = {};
    p.detailLabels_.clear();
    p.joinBusy_ = false;
    p.drawnProblems_.clear();
    p.snapshots_ = 0;
    p.drawnSnapshot_ = 0;
    p.drawnView_.clear();
    p.drawnWidgets_.clear();
    // A collection of an earlier test writes nothing into this one's window.
    if (p.collectionStop_) p.collectionStop_->request();
    ++p.collections_;
  }
  static void setReport(Panel& p, status::StatusReport r) {
    std::lock_guard lock(p.mu_);
    // lastJSON_ is computed from r before r is moved into report_, so both describe the same
    // report.
    p.lastJSON_ = stableJSON(r);
    p.report_ = std::move(r);
  }
  static std::string lastJSON(Panel& p) {
    std::lock_guard lock(p.mu_);
    return p.lastJSON_;
  }
  static Clock::time_point lastRead(Panel& p) {
    std::lock_guard lock(p.mu_);
    return p.lastRead_;
  }
  static void setLastRead(Panel& p, Clock::time_point t) {
    std::lock_guard lock(p.mu_);
    // Lets a test move the last read time, for example back into the past, without waiting on the
    // steady clock.
    p.lastRead_ = t;
  }
  static std::string sizedView(Panel& p) {
    std::lock_guard lock(p.mu_);
    return p.sizedView_;
  }
  static std::vector<std::string> detailLabels(Panel& p) {
    std::lock_guard lock(p.mu_);
    return p.detailLabels_;
  }
  static void setDetailLabels(Panel& p, std::vector<std::string> labels) {
    std::lock_guard lock(p.mu_);
    p.detailLabels_ = std::move(labels);
  }
  static void setDrawnProblems(Panel& p, std::vector<status::Problem> problems) {
    std::lock_guard lock(p.mu_);
    p.drawnProblems_ = std::move(problems);
  }
  static bool joinBusy(Panel& p) {
    std::lock_guard lock(p.mu_);
    return p.joinBusy_;
  }
};

}  // namespace varno::panel
