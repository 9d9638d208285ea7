#!/usr/bin/env bash
# What pointer motion costs the program while the user works elsewhere: ten stickers, the program
# quiet, the bare pointer circling over the empty desktop around the middle of the screen's lower
# half (clear of the stickers, which a first start lays out from the top left), then
# moving up and down close to the screen's right edge (never onto its last 4 pixels, where the
# board would open), then the same after a push against the edge that opened the board (which
# folds again once the pointer has left it), then resting, each for the same time. Moves are XTest's relative moves at
# about 55 a second, as a mouse makes them. Per phase: CPU as a share of one core (the
# scheduler's run time of every thread) and wakeups a second (voluntary and involuntary context
# switches of every thread) of the whole program. Several programs (two builds, say) take turns
# in each run; at the end the median of the runs per program and phase. Prints the machine's load
# with each run.
# Usage (under scripts/desktop-rig.sh): motion-figures.sh <seconds> <runs> <program or build dir>...
set -euo pipefail
secs="${1:?seconds}"
runs="${2:?runs}"
shift 2
progs=()
for app in "$@"; do
  if [ -d "$app" ]; then app="$(cd "$app" && pwd)/bkl-app/brisklet"; fi
  [ -x "$app" ] || { echo "motion-figures: no $app" >&2; exit 2; }
  progs+=("$app")
done
[ "${#progs[@]}" -gt 0 ] || { echo "motion-figures: no program given" >&2; exit 2; }

base=$(mktemp -d "${TMPDIR:-/tmp}/bkl-motion-XXXXXX")
ours=""
stop_ours() {
  if [ -n "$ours" ]; then kill -TERM "$ours" 2>/dev/null || true; wait "$ours" 2>/dev/null || true; fi
  ours=""
}
trap 'stop_ours; rm -rf "$base"' EXIT

. "$(dirname "$0")/figures-lib.sh"

# Run time in ns and context switches of every thread of the process, summed.
snapshot() {
  local pid="$1" t ns=0 sw=0 n s
  for t in /proc/"$pid"/task/*; do
    n=$(cut -d' ' -f1 "$t/schedstat" 2>/dev/null) || continue
    s=$(awk '/^(non)?voluntary_ctxt_switches/ {s += $2} END {print s + 0}' "$t/status" 2>/dev/null) || continue
    ns=$((ns + n))
    sw=$((sw + s))
  done
  echo "$ns $sw"
}

# xdotool arguments for `secs` seconds of relative moves at about 55 a second, in one process so
# that starting it does not cost a fork a move: an ellipse of radii rx, ry around where the
# pointer stands (it starts at the ellipse's right end).
ellipse_args() {  # rx ry
  awk -v n="$((secs * 55))" -v rx="$1" -v ry="$2" 'BEGIN {
    px = rx; py = 0
    for (i = 1; i <= n; i++) {
      a = i * 0.12; x = int(rx * cos(a)); y = int(ry * sin(a))
      printf "mousemove_relative -- %d %d sleep 0.0165 ", x - px, y - py; px = x; py = y } }'
}

# One phase: prints "cpu% wakeups/s".
measure() {  # pid, phase
  local pid="$1" phase="$2" b a t0 t1
  case "$phase" in
    middle) xdotool mousemove "$((width / 2 + 220))" "$((height * 3 / 4))" ;;
    edge) xdotool mousemove "$((width - 10))" "$((height / 2))" ;;
    # The pointer comes from the edge itself (a mouse pushed there, the board opening), then stays
    # near it: the watch reads every move until the pointer goes further away.
    edge-after-board)
      xdotool mousemove "$((width - 10))" "$((height / 2))" mousemove_relative -- 100 0 sleep 1 mousemove_relative -- -9 0
      sleep 1
      ;;
  esac
  sleep 1
  b=$(snapshot "$pid")
  t0=$(date +%s.%N)
  case "$phase" in
    # shellcheck disable=SC2046
    middle) xdotool $(ellipse_args 120 90) ;;
    # Between 70 and 10 pixels from the right edge, up and down across the screen's middle.
    # shellcheck disable=SC2046
    edge | edge-after-board) xdotool $(ellipse_args 30 200) ;;
    idle) sleep "$secs" ;;
  esac
  t1=$(date +%s.%N)
  a=$(snapshot "$pid")
  awk -v b="$b" -v a="$a" -v t0="$t0" -v t1="$t1" 'BEGIN {
    split(b, x, " "); split(a, y, " "); wall = t1 - t0
    printf "%.3f %.1f\n", (y[1] - x[1]) / 1e7 / wall, (y[2] - x[2]) / wall }'
}

read -r width height < <(xdotool getdisplaygeometry)
phases=(middle edge edge-after-board idle)
for run in $(seq 1 "$runs"); do
  echo "run $run of $runs ($(cut -d' ' -f1-3 /proc/loadavg) load, $(nproc) cores):"
  for p in "${!progs[@]}"; do
    rm -rf "${base:?}"/run
    mkdir -p "$base/run"
    make_vault "$base/run/vault"
    env HOME="$base/run" XDG_CONFIG_HOME="$base/run/xdg" BKL_CONFIG_DIR="$base/run/config" \
      BKL_UPDATE_URL=http://127.0.0.1:9/latest.json BKL_SHEET=float "${progs[$p]}" "$base/run/vault" \
      2>"$base/run/err.txt" &
    ours=$!
    wait_windows '^bkl-sticky-' 10 || { echo "motion-figures: the stickers did not show" >&2; exit 1; }
    # Past the start: the first saves, the update check and the history commit done.
    sleep 8
    if [ -n "${BKL_MOTION_WINDOWS:-}" ]; then
      for w in $(xdotool search --onlyvisible --name . 2>/dev/null); do
        echo "  window $(xdotool getwindowname "$w"): $(xdotool getwindowgeometry "$w" | tr -s ' \n' ' ')"
      done
    fi
    line="  ${progs[$p]}:"
    for ph in "${phases[@]}"; do
      read -r cpu wake < <(measure "$ours" "$ph")
      echo "$p $ph $cpu $wake" >>"$base/all"
      line+=" $ph CPU $cpu % $wake wakeups/s;"
    done
    echo "$line"
    stop_ours
  done
done

echo "medians of $runs runs, ${secs} s a phase:"
for p in "${!progs[@]}"; do
  line="  ${progs[$p]}:"
  for ph in "${phases[@]}"; do
    cpu=$(awk -v p="$p" -v ph="$ph" '$1 == p && $2 == ph {print $3}' "$base/all" | sort -g |
      awk '{v[NR] = $1} END {print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2)}')
    wake=$(awk -v p="$p" -v ph="$ph" '$1 == p && $2 == ph {print $4}' "$base/all" | sort -g |
      awk '{v[NR] = $1} END {print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2)}')
    line+=" $ph CPU $cpu % $wake wakeups/s;"
  done
  echo "$line"
done
