// Reading the call log that the fake programs of tests/fakes write (see its README.md).
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace varno::testing {

struct FakeCall {
  std::vector<std::string> argv;  // argv[0] is the fake's name, not its path
  std::string input;              // everything it read on standard input
  bool operator==(const FakeCall&) const = default;
};

// The calls recorded in `path`, in order; none when the file does not exist. A line that does
// not fit the format fails the current test and is skipped.
std::vector<FakeCall> readFakeLog(const std::string& path);

// The whole content of a file (a raw call log, a file a command wrote), or "" when it cannot
// be read.
std::string readFile(const std::string& path);

// gtest prints a call this way in failure messages.
void PrintTo(const FakeCall& call, std::ostream* os);

}  // namespace varno::testing
