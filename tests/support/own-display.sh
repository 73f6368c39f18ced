#!/usr/bin/env bash
# Runs a command on a virtual display of its own, so that windows of tests running side by
# side never overlap (screenshots stay clean and focus is never stolen). VARNO_TEST_SCREEN
# gives the screen's size and depth (default 1280x1024x24).
set -u
tmp=$(mktemp -d)
Xvfb -displayfd 3 -screen 0 "${VARNO_TEST_SCREEN:-1280x1024x24}" -nolisten tcp 3>"$tmp/display" 2>/dev/null &
xpid=$!
# The server and the directory go with this script however it ends, also when it is ended
# while the command runs.
cleanup() {
  kill "$xpid" 2>/dev/null
  wait "$xpid" 2>/dev/null
  rm -rf "$tmp"
}
trap 'cleanup; exit 143' TERM INT HUP
# A loaded machine may take many seconds to start the server: the wait is for it, bounded far
# beyond.
for _ in $(seq 1200); do
  [ -s "$tmp/display" ] && break
  kill -0 "$xpid" 2>/dev/null || break
  sleep 0.05
done
if [ ! -s "$tmp/display" ]; then
  echo "own-display: Xvfb did not start" >&2
  cleanup
  exit 1
fi
DISPLAY=":$(tr -d '[:space:]' <"$tmp/display")" "$@"
rc=$?
cleanup
exit "$rc"
