#!/usr/bin/env bash
# Installs what is missing, builds the panel and starts it on the current display.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh"
build="$root/build"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DVARNO_TESTS=OFF
cmake --build "$build" -j"$(nproc)" --target varno-panel
exec "$build/varno-panel"
