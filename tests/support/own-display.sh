#!/usr/bin/env bash
# Runs a command on a virtual display of its own, so that windows of tests running side by
# side never overlap (screenshots stay clean and focus is never stolen). VARNO_TEST_SCREEN
# gives the screen's size and depth (default 1280x1024x24).
set -u
tmp=$(mktemp -d)
Xvfb -displayfd 3 -screen 0 "${VARNO_TEST_SCREEN:-1280x1024x24}" -nolisten tcp 3>"$tmp/display" 2>/dev/null &
xpid=$!
for _ in $(seq 200); do
  [ -s "$tmp/display" ] && break
  sleep 0.05
done
if [ ! -s "$tmp/display" ]; then
  echo "own-display: Xvfb did not start" >&2
  kill "$xpid" 2>/dev/null
  rm -rf "$tmp"
  exit 1
fi
DISPLAY=":$(tr -d '[:space:]' <"$tmp/display")" "$@"
rc=$?
kill "$xpid" 2>/dev/null
wait "$xpid" 2>/dev/null
rm -rf "$tmp"
exit "$rc"
