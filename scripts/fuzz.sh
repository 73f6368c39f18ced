#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz/<target>.cc, clang-19 with AddressSanitizer and
# UndefinedBehaviorSanitizer) into build-fuzz/ and runs each one for SECONDS, JOBS at a time.
# With TARGETs named, only those. Any crash, leak, sanitizer report or input that takes more
# than 10 s fails the run; the input is kept in build-fuzz/artifacts/<target>/. Inputs that
# found new paths stay in build-fuzz/corpus/<target>/ for the next run; fuzz/corpus/ holds the
# seeds. A run of more than a minute tries inputs of any size up to 64 KiB from its start, as
# long as real files get; a shorter one (CI's) starts from the seeds' sizes and grows slowly.
#
#   bash scripts/fuzz.sh [-t SECONDS] [-j JOBS] [TARGET...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=20
jobs=1
while getopts "t:j:" opt; do
  case $opt in
    t) seconds=$OPTARG ;;
    j) jobs=$OPTARG ;;
    *) echo "usage: $0 [-t SECONDS] [-j JOBS] [TARGET...]" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
# The targets to build: all of them as the one target that depends on each, so that make builds
# them side by side (the top-level Makefile builds the targets it is given one after another).
build_targets=fuzzers
if [ $# -eq 0 ]; then
  set -- $(cd "$root/fuzz" && ls -- *.cc | sed 's/\.cc$//')
else
  build_targets="${*/#/fuzz_}"
fi

bash "$root/scripts/setup.sh"
build="$root/build-fuzz"
cmake -S "$root" -B "$build" -DCMAKE_CXX_COMPILER=clang++-19 -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVARNO_FUZZ=ON -DVARNO_TESTS=OFF >/dev/null
# shellcheck disable=SC2086
cmake --build "$build" -j"$(nproc)" --target $build_targets

# Leaks count while fuzzing; an UndefinedBehaviorSanitizer report stops the run like a crash.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"

# libFuzzer's length control keeps to the seeds' sizes for as long as shorter inputs find new
# paths, which in practice is the whole of any run.
sizes=()
if [ "$seconds" -gt 60 ]; then sizes=(-len_control=0 -max_len=65536); fi

# Writes the target's log, and its exit status to <target>.status.
run() {
  local target=$1
  local log="$build/fuzz-logs/$target"
  mkdir -p "$build/corpus/$target" "$build/artifacts/$target"
  local status=0
  "$build/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
    "${sizes[@]}" -artifact_prefix="$build/artifacts/$target/" \
    "$build/corpus/$target" "$root/fuzz/corpus/$target" >"$log.log" 2>&1 || status=$?
  echo "$status" >"$log.status"
}

mkdir -p "$build/fuzz-logs"
rm -f "$build"/fuzz-logs/*.status
for target in "$@"; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do sleep 0.2; done
  echo "fuzz: $target for ${seconds}s"
  run "$target" &
done
wait

failed=0
for target in "$@"; do
  log="$build/fuzz-logs/$target"
  if [ "$(cat "$log.status")" = 0 ]; then
    echo "fuzz: $target passed: $(grep -a 'DONE' "$log.log" | tail -n 1)"
  else
    failed=1
    echo "fuzz: $target FAILED (exit $(cat "$log.status"); inputs in $build/artifacts/$target/)"
    # The report whole, from its first line: the frames at its top name the faulty line.
    first=$(grep -a -n -m 1 -E 'ERROR: |runtime error: |broken promise' "$log.log" | cut -d: -f1 || true)
    if [ -n "$first" ]; then
      tail -n +"$first" "$log.log"
    else
      tail -n 60 "$log.log"
    fi
  fi
done
exit "$failed"
