#!/usr/bin/env bash
# Installs what is missing, builds the tests with AddressSanitizer and UndefinedBehaviorSanitizer,
# and runs every test (unit, UI under Xvfb, end-to-end with the real binary), after each fuzz
# target has run for 20 seconds.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh"
build="$root/build-test"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Debug -DVARNO_SANITIZE=ON -DVARNO_TESTS=ON
cmake --build "$build" -j"$(nproc)"
bash "$root/scripts/fuzz.sh" -t 20 -j "$(( $(nproc) > 1 ? $(nproc) / 2 : 1 ))"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
cd "$build"
xvfb-run -a -s "-screen 0 1280x1024x24" ctest --output-on-failure -j"$(nproc)" "$@"
