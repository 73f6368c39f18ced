// "update-epoch" in the state directory: LoadEpoch.
#include <string>

#include "fuzz_support.h"
#include "support.h"
#include "update/epoch.h"

using namespace varno;

// Any content in update-epoch must either load or fail with an update error. A loaded value is not
// checked further.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const testing::TempDir dir;
  dir.write("update-epoch", fuzz::text(data, size));
  auto epoch = update::LoadEpoch(dir.path());
  fuzz::require(epoch.has_value() || epoch.error().message.starts_with("update: "),
                "parse errors are update's");
  return 0;
}
