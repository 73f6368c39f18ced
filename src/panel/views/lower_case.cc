// Simple Unicode lower case for the join view's host-name preview, from the embedded Tcl's own
// tables, so the preview is the same whatever locale the desktop session runs in and whatever
// the C library's tables hold.
#include <tcl.h>

#include <string>
#include <string_view>

#include "base/text.h"
#include "panel/views/views.h"

namespace varno::panel {

namespace {

// Tcl 8.6 as Debian builds it (TCL_UTF_MAX 3) knows letter case in the Basic Multilingual Plane
// only: Tcl_UniCharToLower cuts its answer to 16 bits, and Tcl_UtfToLower writes past the end
// of its text on a four-byte sequence. The few cased scripts beyond that plane (UnicodeData.txt,
// Unicode 14.0: Deseret, Osage, Vithkuqi, Old Hungarian, Warang Citi, Medefaidrin, Adlam) are
// therefore listed here: capitals `first` to `last`, each `delta` code points from its small
// letter.
struct CaseRange {
  char32_t first;
  char32_t last;
  char32_t delta;
};
constexpr CaseRange kBeyondBMP[] = {
    {0x10400, 0x10427, 40}, {0x104B0, 0x104D3, 40}, {0x10570, 0x1057A, 39}, {0x1057C, 0x1058A, 39},
    {0x1058C, 0x10592, 39}, {0x10594, 0x10595, 39}, {0x10C80, 0x10CB2, 64}, {0x118A0, 0x118BF, 32},
    {0x16E40, 0x16E5F, 32}, {0x1E900, 0x1E921, 34},
};

char32_t lower(char32_t c) {
  if (c <= 0xFFFF) return static_cast<char32_t>(Tcl_UniCharToLower(static_cast<int>(c)));
  for (const CaseRange& r : kBeyondBMP) {
    if (c >= r.first && c <= r.last) return c + r.delta;
  }
  return c;
}

}  // namespace

std::string lowerUnicode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    size_t len = 1;
    bool valid = false;
    const char32_t c = base::decodeUtf8(text, i, len, &valid);
    if (valid) {
      base::appendUtf8(out, lower(c));
    } else {
      out += text.substr(i, len);
    }
    i += len;
  }
  return out;
}

}  // namespace varno::panel
