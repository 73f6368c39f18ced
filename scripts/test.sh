#!/usr/bin/env bash
# Installs what is missing, builds the tests twice, with AddressSanitizer and
# UndefinedBehaviorSanitizer (build-test/) and with ThreadSanitizer (build-tsan/), and runs every
# test (unit, UI under Xvfb, end-to-end with the real binary) in each build, after each fuzz
# target has run for 20 seconds. Arguments go to both ctest runs.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh"
build="$root/build-test"
tsan="$root/build-tsan"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Debug -DVARNO_SANITIZE=ON -DVARNO_TESTS=ON
cmake --build "$build" -j"$(nproc)"
cmake -S "$root" -B "$tsan" -DCMAKE_BUILD_TYPE=Debug -DVARNO_TSAN=ON -DVARNO_TESTS=ON
cmake --build "$tsan" -j"$(nproc)"
bash "$root/scripts/fuzz.sh" -t 20 -j "$(( $(nproc) > 1 ? $(nproc) / 2 : 1 ))"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
# A report ends the process that makes it, so the test fails even where the process leaves
# through _Exit; the end-to-end harness sends the panel's reports to files and fails on any.
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions='$root/tests/tsan.supp'${TSAN_OPTIONS:+:$TSAN_OPTIONS}"
failed=0
for dir in "$build" "$tsan"; do
  echo "test: $dir"
  (cd "$dir" && xvfb-run -a -s "-screen 0 1280x1024x24" ctest --output-on-failure -j"$(nproc)" "$@") || failed=1
done
exit "$failed"
