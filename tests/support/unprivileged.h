// Runs a check as an unprivileged user, so that permission refusals can be tested as root.
#pragma once

#include <functional>

namespace varno::testing {

// Runs `check` as the user and group "nobody" (65534) in a forked child when the test runs as
// root, or directly otherwise, and returns its result. Only for single-threaded tests: the
// child must not touch locks held by other threads. A child that cannot drop its privileges
// or dies counts as false.
bool runUnprivileged(const std::function<bool()>& check);

}  // namespace varno::testing
