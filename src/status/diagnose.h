// The diagnosis: from one report to the problems the user is shown, failures first.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "status/report.h"

namespace varno::status {

// Reads only the report (no file, command or clock); the same report gives the same list.
// Not enrolled gives "not_enrolled" alone; otherwise the whole catalogue, sorted by severity.
std::vector<Problem> Diagnose(const StatusReport& report);

// The certificate renewal window: `days` when above 0, else 30.
int64_t renewDaysOr(int64_t days);

// "expires today", "expires in 1 day" or "expires in N days".
std::string expiresIn(int64_t days);

// Stable: "fail" (and any unknown severity) before "warn" before "info".
void sortBySeverity(std::vector<Problem>& problems);

}  // namespace varno::status
