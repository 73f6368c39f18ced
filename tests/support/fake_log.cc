#include "fake_log.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace varno::testing {

namespace {

std::string unescape(const std::string& field) {
  std::string out;
  for (size_t i = 0; i < field.size(); ++i) {
    // A backslash that ends a field has nothing after it to escape, so it is kept as it stands
    // instead of being read past the end.
    if (field[i] != '\\' || i + 1 == field.size()) {
      out += field[i];
      continue;
    }
    switch (field[++i]) {
      case 't':
        out += '\t';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case '\\':
        out += '\\';
        break;
      default:
        ADD_FAILURE() << "fake log: unknown escape in " << field;
        // An unknown escape fails the test but keeps the character after the backslash, so "\x"
        // yields "x".
        out += field[i];
    }
  }
  return out;
}

}  // namespace

std::vector<FakeCall> readFakeLog(const std::string& path) {
  std::vector<FakeCall> calls;
  std::ifstream in(path, std::ios::binary);
  std::string head, input;
  while (std::getline(in, head)) {
    if (!std::getline(in, input) || !input.starts_with("stdin:")) {
      ADD_FAILURE() << "fake log: a call without its stdin line after: " << head;
      continue;
    }
    FakeCall call;
    size_t start = 0;
    for (;;) {
      size_t tab = head.find('\t', start);
      // With no tab left, tab is npos and substr takes the rest of the line. "a\tb" gives the
      // fields "a" and "b", and an empty head gives one empty field.
      call.argv.push_back(unescape(head.substr(start, tab - start)));
      if (tab == std::string::npos) break;
      start = tab + 1;
    }
    // Drops the six-byte "stdin:" prefix that was checked above.
    call.input = unescape(input.substr(6));
    calls.push_back(std::move(call));
  }
  return calls;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void PrintTo(const FakeCall& call, std::ostream* os) {
  *os << "{argv:";
  for (const auto& a : call.argv) *os << " " << ::testing::PrintToString(a);
  *os << ", stdin: " << ::testing::PrintToString(call.input) << "}";
}

}  // namespace varno::testing
