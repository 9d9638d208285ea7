#!/usr/bin/env bash
# Runs a command on a private test desktop: Xvfb with openbox (window manager) and xcompmgr
# (compositor), all stopped when the command ends. Usage: desktop-rig.sh [--no-compositor] cmd...
set -euo pipefail

compositor=1
if [ "${1:-}" = "--no-compositor" ]; then compositor=0; shift; fi

pids=()  # servers, in start order
cmd=""
numfile=$(mktemp)
cleanup() {
  # The command first, then the servers in reverse order of start.
  if [ -n "$cmd" ]; then kill "$cmd" 2>/dev/null || true; wait "$cmd" 2>/dev/null || true; fi
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[$i]}" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -f "$numfile"
}
trap cleanup EXIT

# Xvfb picks a free display number itself and writes it once it is ready, so rigs started at
# the same moment never race for one number.
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$numfile" >/dev/null 2>&1 &
pids+=($!)
num=""
# Generous start-up waits: CI machines may have two slow cores.
for _ in $(seq 1 150); do
  num=$(head -n 1 "$numfile" 2>/dev/null || true)
  if [ -n "$num" ]; then break; fi
  sleep 0.1
done
if [ -z "$num" ]; then
  echo "desktop-rig: Xvfb did not start" >&2
  exit 1
fi
export DISPLAY=":$num"
for _ in $(seq 1 100); do
  if xdotool getdisplaygeometry >/dev/null 2>&1; then break; fi
  sleep 0.1
done

openbox >/dev/null 2>&1 &
pids+=($!)
if [ "$compositor" = 1 ]; then
  xcompmgr >/dev/null 2>&1 &
  pids+=($!)
fi
# Let the window manager and compositor take their selections before windows appear.
sleep 2

# The command runs as a child of its own, so that an interrupted rig stops it with the server.
"$@" &
cmd=$!
status=0
wait "$cmd" || status=$?
cmd=""
exit "$status"
