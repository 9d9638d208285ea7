#!/usr/bin/env bash
# Ctrl-C in the terminal that started Brisklet on a private virtual display (scripts/run.sh on a
# machine without one): the program quits cleanly, writing its notes, before the display goes.
# The terminal's interrupt goes to the whole foreground process group, as here. A second start on
# the same notes folder meanwhile says that the program ended, never that it runs, and ends with
# the program's status.
# Usage: run_interrupt_test.sh <build dir>
set -euo pipefail
cd "$(dirname "$0")/../.."
dir=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
out="$work/out"
export BKL_CONFIG_DIR="$work/config" TMPDIR="$work"
unset DISPLAY
# A process group of its own, as a terminal gives the command it runs in the foreground.
setsid bash scripts/desktop-rig.sh bash scripts/run-on-rig.sh "$dir" "$work/vault" >"$out" 2>&1 &
rig=$!
for _ in $(seq 1 1200); do
  if grep -q '^run: Brisklet is running' "$out"; then break; fi
  if ! kill -0 "$rig" 2>/dev/null; then break; fi
  sleep 0.1
done
if ! grep -q '^run: Brisklet is running' "$out"; then
  echo "run_interrupt_test: the program did not come up:" >&2
  cat "$out" >&2
  exit 1
fi
# The second start: the program finds the folder held and leaves.
second="$work/second"
second_status=0
timeout 300 bash scripts/desktop-rig.sh bash scripts/run-on-rig.sh "$dir" "$work/vault" >"$second" 2>&1 || second_status=$?
fail=0
if ! grep -q 'already running' "$second" || grep -q '^run: Brisklet is running' "$second" ||
   ! grep -q '^run: Brisklet ended with status 0 before it showed a sticker' "$second" || [ "$second_status" != 0 ]; then
  echo "run_interrupt_test: the second start (status $second_status) did not say that it ended:" >&2
  cat "$second" >&2
  fail=1
fi
# The terminal's interrupt reaches every process of its foreground group at once: the display's
# servers must not be among them, or the display may go while the program is still quitting.
servers=$(pgrep -P "$rig" -x 'Xvfb|openbox|xcompmgr' || true)
if [ -z "$servers" ]; then
  echo "run_interrupt_test: no display servers found under the rig" >&2
  fail=1
fi
for pid in $servers; do
  if [ "$(ps -o pgid= -p "$pid" | tr -d ' ')" = "$rig" ]; then
    echo "run_interrupt_test: $(ps -o comm= -p "$pid") is in the terminal's process group" >&2
    fail=1
  fi
done
kill -INT -- "-$rig"
status=0
wait "$rig" || status=$?
if grep -q 'display connection lost' "$out"; then
  echo "run_interrupt_test: the display went before the program:" >&2
  fail=1
fi
if ! grep -q 'bkl-app: exit (flush done, exit 0)' "$out"; then
  echo "run_interrupt_test: no clean quit:" >&2
  fail=1
fi
if [ "$status" != 0 ]; then
  echo "run_interrupt_test: the run ended with status $status:" >&2
  fail=1
fi
if [ "$fail" != 0 ]; then cat "$out" >&2; exit 1; fi
echo "run_interrupt_test: Ctrl-C quit the program cleanly, then the display"
