#!/usr/bin/env bash
# Runs Brisklet on the desktop rig's display, saves a screenshot once its first sticker shows
# and prints where, then runs until interrupted. A program that ends before it shows a sticker
# (another instance holds the notes folder, --help, a bad argument) is said to have ended, and
# the run ends with its status. Usage: run-on-rig.sh <build dir> [args...]
set -euo pipefail
dir="$1"
shift
"$dir/bkl-app/brisklet" "$@" &
app=$!
stop() { kill -TERM "$app" 2>/dev/null || true; }
trap stop INT TERM

ended() {
  local status=0
  wait "$app" || status=$?
  echo "run: Brisklet ended with status $status before it showed a sticker (its own words are above)" >&2
  exit "$status"
}

# Until a sticker is on the display or the program has gone, whichever comes first (a hang guard of
# two minutes, for a start on a very slow machine).
shown=0
for _ in $(seq 1 1200); do
  if ! kill -0 "$app" 2>/dev/null; then ended; fi
  if xdotool search --onlyvisible --name '^bkl-sticky-' >/dev/null 2>&1; then
    shown=1
    break
  fi
  sleep 0.1
done
# A moment for the sticker's first pixels to reach the screen before the screenshot.
sleep 1
if ! kill -0 "$app" 2>/dev/null; then ended; fi
shot="${TMPDIR:-/tmp}/brisklet-desktop-$(date +%Y%m%d-%H%M%S).png"
if [ "$shown" = 1 ] && "$dir/bkl-app/brisklet-screenshot" "$shot"; then
  echo "run: Brisklet is running on display $DISPLAY; screenshot: $shot (Ctrl-C to stop)"
else
  echo "run: Brisklet is running on display $DISPLAY (no sticker shown yet, no screenshot; Ctrl-C to stop)"
fi
status=0
wait "$app" || status=$?
# An interrupted wait: let the program finish its quit.
if kill -0 "$app" 2>/dev/null; then wait "$app" || status=$?; fi
exit "$status"
