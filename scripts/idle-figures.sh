#!/usr/bin/env bash
# What the program costs while the user works elsewhere, beside xpad (a simple sticky-note program
# from Debian, when installed) in the same run: ten stickers, the program quiet, first the bare
# pointer circling over the empty desktop at about 55 moves a second, then the pointer at rest,
# then (ours alone) the board held open by its hotkey with the pointer at rest off it, each for the
# same time. Per program: CPU as a share of one core (the scheduler's run time of every thread)
# and wakeups a second (voluntary and involuntary context switches of every thread); for ours also
# the threads that woke. Prints the machine's load with each run and, for ours, the medians of
# the runs at the end.
# Usage (under scripts/desktop-rig.sh): idle-figures.sh <build dir or program> [seconds] [runs]
set -euo pipefail
app="$1"
if [ -d "$app" ]; then app="$(cd "$app" && pwd)/bkl-app/brisklet"; fi
secs="${2:-20}"
runs="${3:-1}"
[ -x "$app" ] || { echo "idle-figures: no $app" >&2; exit 2; }

base=$(mktemp -d "${TMPDIR:-/tmp}/bkl-idle-XXXXXX")
medians=$(mktemp "${TMPDIR:-/tmp}/bkl-idle-medians-XXXXXX")
pids=()
stop_all() {
  for p in "${pids[@]}"; do kill -TERM "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  pids=()
}
trap 'stop_all; rm -rf "$base" "$medians"' EXIT

. "$(dirname "$0")/figures-lib.sh"

# One line a thread: tid, run time in ns, context switches, name.
snapshot() {
  local pid="$1" t
  for t in /proc/"$pid"/task/*; do
    [ -r "$t/schedstat" ] || continue
    local ns sw name
    ns=$(cut -d' ' -f1 "$t/schedstat" 2>/dev/null) || continue
    sw=$(awk '/^(non)?voluntary_ctxt_switches/ {s += $2} END {print s + 0}' "$t/status" 2>/dev/null) || continue
    name=$(tr ' ' '_' <"$t/comm" 2>/dev/null) || continue
    echo "${t##*/} $ns $sw $name"
  done
}

# The board's window lies open (its full width) on the screen.
board_open() {
  local w
  w=$(xdotool search --onlyvisible --name '^bkl-edgeboard$' 2>/dev/null | head -n 1)
  [ -n "$w" ] || return 1
  [ "$(xdotool getwindowgeometry "$w" | awk '/Geometry:/ {split($2, g, "x"); print g[1]}')" -ge 300 ]
}

# CPU % and wakeups/s of the whole process between two snapshots; with "threads", also each
# thread that woke more than once a second (the main thread's id is the process's), and a line
# "phase cpu wakeups main-thread-wakeups" in the file of the medians.
report() {
  local label="$1" pid="$2" before="$3" after="$4" wall="$5" threads="${6:-}"
  awk -v label="$label" -v pid="$pid" -v wall="$wall" -v threads="$threads" '
    FNR == NR { ns[$1] = $2; sw[$1] = $3; next }
    { dns = $2 - ns[$1]; dsw = $3 - sw[$1]; cpu += dns; wake += dsw
      if (threads != "" && dsw / wall >= 1) {
        name = ($1 == pid) ? "main" : $4
        parts = parts sprintf(" %s %.0f/s %.0f ms;", name, dsw / wall, dns / 1e6)
      }
      if ($1 == pid) main = dsw }
    END { printf "  %-22s CPU %5.2f %%  wakeups %6.1f /s%s\n", label, cpu / 1e7 / wall, wake / wall,
          (parts == "" ? "" : "  [" parts " ]")
          if (threads != "") printf "%s %.3f %.1f %.1f\n", phase, cpu / 1e7 / wall, wake / wall, main / wall >>medians }' \
    phase="$phase" medians="$medians" "$before" "$after"
}

# The pointer circles around where it stands at about 55 moves a second for `secs` seconds, in
# one xdotool process so that starting it does not cost a fork a move. Relative moves, as a mouse
# makes them: they are what XInput reports as raw motion (XTest's absolute moves are not).
circle_args() {
  awk -v n="$((secs * 55))" 'BEGIN {
    px = 120; py = 0
    for (i = 1; i <= n; i++) {
      a = i * 0.12; x = int(120 * cos(a)); y = int(90 * sin(a))
      printf "mousemove_relative -- %d %d sleep 0.0165 ", x - px, y - py; px = x; py = y } }'
}

measure() {  # phase name, then "pid:label:threads" entries
  local phase="$1"
  shift
  local e
  for e in "$@"; do snapshot "${e%%:*}" >"$base/b.${e%%:*}"; done
  local t0 t1
  t0=$(date +%s.%N)
  if [ "$phase" = motion ]; then
    # shellcheck disable=SC2046
    xdotool $(circle_args)
  else
    sleep "$secs"
  fi
  t1=$(date +%s.%N)
  for e in "$@"; do snapshot "${e%%:*}" >"$base/a.${e%%:*}"; done
  local wall
  wall=$(awk -v a="$t0" -v b="$t1" 'BEGIN {print b - a}')
  echo " $phase, $(printf %.1f "$wall") s:"
  for e in "$@"; do
    IFS=: read -r pid label threads <<<"$e"
    report "$label" "$pid" "$base/b.$pid" "$base/a.$pid" "$wall" "$threads"
  done
}

read -r width height < <(xdotool getdisplaygeometry)
for run in $(seq 1 "$runs"); do
  rm -rf "${base:?}"/*
  make_vault "$base/vault"
  env HOME="$base" XDG_CONFIG_HOME="$base/xdg" BKL_CONFIG_DIR="$base/config" \
    BKL_UPDATE_URL=http://127.0.0.1:9/latest.json BKL_SHEET=float "$app" "$base/vault" 2>"$base/err.txt" &
  ours=$!
  pids+=("$ours")
  entries=("$ours:brisklet:threads")
  if command -v xpad >/dev/null; then
    mkdir -p "$base/xpad"
    env HOME="$base/xpad" XDG_CONFIG_HOME="$base/xpad/config" xpad >/dev/null 2>&1 &
    pids+=($!)
    entries+=("$!:xpad")
  fi
  wait_windows '^bkl-sticky-' 10 || { echo "idle-figures: the stickers did not show" >&2; exit 1; }
  # Past the start: the first saves, the update check and the history commit done.
  sleep 8
  # xpad opens its help beside its first note, where the pointer would circle over it.
  if [ "${#entries[@]}" -gt 1 ]; then
    for w in $(xdotool search --onlyvisible --pid "${entries[1]%%:*}" --name '^Help$' 2>/dev/null); do
      xdotool windowunmap "$w" || true
    done
  fi
  # The circle's right end; it runs around (3/4, 3/4) of the screen, clear of the windows.
  xdotool mousemove "$((width * 3 / 4 + 120))" "$((height * 3 / 4))"
  sleep 1
  # Where the windows lie, to see that the pointer circles over the empty desktop.
  if [ -n "${BKL_IDLE_WINDOWS:-}" ]; then
    for w in $(xdotool search --onlyvisible --name . 2>/dev/null); do
      echo "  window $(xdotool getwindowname "$w"): $(xdotool getwindowgeometry "$w" | tr -s ' \n' ' ')"
    done
  fi
  echo "run $run of $runs, ten stickers ($(cut -d' ' -f1-3 /proc/loadavg) load, $(nproc) cores):"
  measure motion "${entries[@]}"
  measure idle "${entries[@]}"
  # The board held open as its hotkey opens it, the pointer at rest off it (below the stickers,
  # left of the board): it stays open until the pointer has been on it.
  xdotool mousemove "$((width / 2 - 100))" "$((height - 60))"
  xdotool key super+alt+b
  for _ in $(seq 1 100); do board_open && break; sleep 0.1; done
  board_open || { echo "idle-figures: the board did not open" >&2; exit 1; }
  # Past the slide.
  sleep 1
  measure board "${entries[0]}"
  stop_all
done

# The median of the runs for ours, per phase: CPU %, wakeups a second of the whole program and of
# its main thread.
median() { sort -g | awk '{v[NR] = $1} END {print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2)}'; }
echo "medians of $runs runs, ${secs} s a phase (brisklet):"
for ph in motion idle board; do
  cpu=$(awk -v ph="$ph" '$1 == ph {print $2}' "$medians" | median)
  wake=$(awk -v ph="$ph" '$1 == ph {print $3}' "$medians" | median)
  main=$(awk -v ph="$ph" '$1 == ph {print $4}' "$medians" | median)
  echo "  $ph: CPU $cpu %, wakeups $wake /s, main thread $main /s"
done
