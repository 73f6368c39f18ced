// The words of the status view: header texts and the four boxes of key/value rows.
//
// Plain functions of one report: they read nothing else but the local time zone, keep no
// state and cannot fail. Any thread may call them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "status/report.h"

namespace varno::panel {

// One line of a box; State is "ok", "warn", "fail" or "info".
struct row {
  std::string Key;
  std::string Value;
  std::string State;

  friend bool operator==(const row&, const row&) = default;
};

// One box: its caption, the base name of its icon (shown as ic_<Icon>) and its lines.
struct section {
  std::string Title;
  std::string Icon;
  std::vector<row> Rows;
};

struct HeaderWords {
  std::string Title;
  std::string Subtitle;  // empty when role, owner and version are all empty
};

HeaderWords header(const status::StatusReport& r);

// Always four: Network, Certificates, Monitoring, Agent.
std::vector<section> sections(const status::StatusReport& r);

// `renewDays` of 0 or less means the 30-day default window.
row certRow(std::string key, const status::CertInfo& c, bool laptop, int64_t renewDays);

// "YYYY-MM-DD HH:MM" in the local time zone, then the failed steps or "all steps ok".
std::string lastRunWords(const status::LastRun& lr);

// "warn" when a step failed, else "ok".
std::string lastRunState(const status::LastRun& lr);

std::string telemetryWords(std::string_view level);

// The role, or "laptop" for the empty role.
std::string roleOr(std::string_view role);

}  // namespace varno::panel
