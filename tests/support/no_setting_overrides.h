// Keeps the caller's environment out of tests of the effective settings.
#pragma once

#include <optional>

#include "support.h"

namespace varno::testing {

// Unsets the five variables that override the agent's configuration (VARNO_MANAGE_NEBULA,
// VARNO_UPDATE_ENABLED, VARNO_TRUST_ENABLED, VARNO_TRUST_MANAGE_DNS, VARNO_TELEMETRY_LEVEL)
// for the object's life, typically as a member of a test fixture; a test that needs one sets
// it with a ScopedEnv of its own.
class NoSettingOverrides {
 private:
  ScopedEnv vars_[5] = {{"VARNO_MANAGE_NEBULA", std::nullopt},
                        {"VARNO_UPDATE_ENABLED", std::nullopt},
                        {"VARNO_TRUST_ENABLED", std::nullopt},
                        {"VARNO_TRUST_MANAGE_DNS", std::nullopt},
                        {"VARNO_TELEMETRY_LEVEL", std::nullopt}};
};

}  // namespace varno::testing
