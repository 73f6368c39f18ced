// The five VARNO_* variables that override the agent's configuration, under a test's control.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support.h"

namespace varno::testing {

// Unsets all five overrides for the object's life, so the test's own environment never leaks
// into what a view or an effective setting shows; set() gives one a value until then.
class SettingOverrides {
 public:
  SettingOverrides() {
    for (const char* v : {"VARNO_MANAGE_NEBULA", "VARNO_UPDATE_ENABLED", "VARNO_TRUST_ENABLED",
                          "VARNO_TRUST_MANAGE_DNS", "VARNO_TELEMETRY_LEVEL"})
      env_.push_back(std::make_unique<ScopedEnv>(v, std::nullopt));
  }
  // Newest first, so each variable ends as it was before the first guard took it.
  ~SettingOverrides() {
    while (!env_.empty()) env_.pop_back();
  }
  SettingOverrides(const SettingOverrides&) = delete;
  SettingOverrides& operator=(const SettingOverrides&) = delete;

  void set(const std::string& var, const std::string& value) {
    env_.push_back(std::make_unique<ScopedEnv>(var, value));
  }

 private:
  std::vector<std::unique_ptr<ScopedEnv>> env_;
};

}  // namespace varno::testing
