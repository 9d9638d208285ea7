#!/usr/bin/env bash
# Runs a command on a private test desktop: Xvfb with openbox (window manager) and xcompmgr
# (compositor), all stopped when the command ends. Usage: desktop-rig.sh [--no-compositor] cmd...
set -euo pipefail

compositor=1
if [ "${1:-}" = "--no-compositor" ]; then compositor=0; shift; fi

# A display number nobody uses.
num=99
while [ -e "/tmp/.X11-unix/X$num" ] || [ -e "/tmp/.X$num-lock" ]; do num=$((num + 1)); done
export DISPLAY=":$num"

pids=()  # servers, in start order
cmd=""
cleanup() {
  # The command first, then the servers in reverse order of start.
  if [ -n "$cmd" ]; then kill "$cmd" 2>/dev/null || true; wait "$cmd" 2>/dev/null || true; fi
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[$i]}" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
}
trap cleanup EXIT

Xvfb "$DISPLAY" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
# Generous start-up waits: CI machines may have two slow cores.
for _ in $(seq 1 100); do
  if xdotool getdisplaygeometry >/dev/null 2>&1; then break; fi
  sleep 0.1
done
if ! xdotool getdisplaygeometry >/dev/null 2>&1; then
  echo "desktop-rig: Xvfb did not start on $DISPLAY" >&2
  exit 1
fi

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
