// PLACEHOLDER: replaced by its owner; keeps the tree linking meanwhile.
#include "base/text.h"
namespace varno::base {
bool isUnicodeSpace(char32_t) { return false; }
std::string trim(std::string_view s) { return std::string(s); }
std::string quoteLiteral(std::string_view s) { return std::string(s); }
std::string shq(std::string_view s) { return std::string(s); }
std::vector<std::string> split(std::string_view, char) { return {}; }
bool startsWith(std::string_view s, std::string_view p) { return s.starts_with(p); }
char32_t decodeUtf8(std::string_view, size_t, size_t& len, bool*) { len = 1; return 0; }
void appendUtf8(std::string&, char32_t) {}
}
