#!/usr/bin/env bash
# Runs Brisklet on the desktop rig's display, saves a screenshot once its first sticker shows
# and prints where, then runs until interrupted. Usage: run-on-rig.sh <build dir> [args...]
set -euo pipefail
dir="$1"
shift
"$dir/bkl-app/brisklet" "$@" &
app=$!
stop() { kill -TERM "$app" 2>/dev/null || true; }
trap stop INT TERM
shot="${TMPDIR:-/tmp}/brisklet-desktop-$(date +%Y%m%d-%H%M%S).png"
if xdotool search --sync --onlyvisible --name '^bkl-sticky-' >/dev/null 2>&1 & then
  waiter=$!
  for _ in $(seq 1 150); do
    if ! kill -0 "$waiter" 2>/dev/null; then break; fi
    sleep 0.1
  done
  kill "$waiter" 2>/dev/null || true
fi
sleep 1
if "$dir/bkl-app/brisklet-screenshot" "$shot"; then
  echo "run: Brisklet is running on display $DISPLAY; screenshot: $shot (Ctrl-C to stop)"
else
  echo "run: Brisklet is running on display $DISPLAY (no screenshot; Ctrl-C to stop)"
fi
status=0
wait "$app" || status=$?
# An interrupted wait: let the program finish its quit.
if kill -0 "$app" 2>/dev/null; then wait "$app" || status=$?; fi
exit "$status"
