// What the fuzz targets share: the input as text, a check that stops the run, and the steps
// every gathered text goes through at the end (diagnosis and the report's JSON).
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "status/diagnose.h"
#include "status/report.h"

namespace varno::fuzz {

inline std::string text(const uint8_t* data, size_t size) {
  return std::string(reinterpret_cast<const char*>(data), size);
}

// A promise of the code under test that the input broke: abort, so that libFuzzer keeps the
// input as a crash.
inline void require(bool ok, const char* promise) {
  if (ok) return;
  std::fprintf(stderr, "fuzz: broken promise: %s\n", promise);
  std::abort();
}

// Diagnoses the report and writes its JSON, which must parse whatever bytes the texts hold;
// returns it parsed.
inline nlohmann::json finishReport(status::StatusReport& report) {
  report.Problems = status::Diagnose(report);
  nlohmann::json parsed = nlohmann::json::parse(report.JSON(), nullptr, false);
  require(!parsed.is_discarded(), "the report's JSON parses");
  return parsed;
}

}  // namespace varno::fuzz
