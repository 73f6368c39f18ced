// PLACEHOLDER: replaced by its owner; keeps the tree linking meanwhile.
#include "base/time.h"
namespace varno::base {
Time nowLocal() { return {}; }
Time toLocal(const Time& t) { return t; }
int64_t diffNanos(const Time&, const Time&) { return 0; }
bool before(const Time&, const Time&) { return false; }
Civil civil(const Time&) { return {}; }
Time fromCivil(int64_t, int, int, int, int, int, int32_t, int32_t) { return {}; }
Result<std::string> formatRFC3339(const Time&) { return fail("todo"); }
Result<Time> parseRFC3339(std::string_view) { return fail("todo"); }
}
