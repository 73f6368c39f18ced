// The agent's YAML configuration: Load (read, decode, validate), then the values the probes
// and views take from a loaded file.
#include <algorithm>
#include <iterator>
#include <string>

#include "config/config.h"
#include "fuzz_support.h"
#include "status/gather.h"
#include "support.h"

using namespace varno;

namespace {

// True when s equals one of the words. Taking words as auto lets it accept an array or any
// container of strings.
bool oneOf(const std::string& s, const auto& words) {
  return std::find(std::begin(words), std::end(words), s) != std::end(words);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const testing::TempDir dir;
  // Load reads from a file, so the input is written to disk first, reusing the one directory each
  // run.
  auto cfg = config::Load(dir.write("varno.yaml", fuzz::text(data, size)));
  // Any refusal, at any stage of Load, must carry the config prefix.
  if (!cfg) {
    fuzz::require(cfg.error().message.starts_with("config: "), "decoding errors are config's");
    return 0;
  }
  fuzz::require(oneOf(cfg->Role, config::kValidRoles), "a loaded file has a valid role");
  fuzz::require(oneOf(cfg->TelemetryLevelEffective(), config::kTelemetryLevels),
                "the effective telemetry level is a level");
  fuzz::require(!cfg->UpdateChannel().empty() && !cfg->DNSProbeName().empty(),
                "channel and probe name fall back to defaults");
  // These results go unchecked. The calls run so that a crash or sanitizer report on a loaded
  // file's values is caught.
  cfg->ManageNebulaEffective();
  cfg->UpdateEnabledEffective();
  cfg->TrustEnabledEffective();
  cfg->ManageDNSEffective();
  status::renewDaysFrom(cfg->Rotation.RenewBefore);
  return 0;
}
