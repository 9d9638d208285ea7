#!/usr/bin/env bash
# Ctrl-C in the terminal that started Brisklet on a private virtual display (scripts/run.sh on a
# machine without one), pressed once, twice, five times as a held key repeats, and twice while the
# program is held up in its quit: the program quits cleanly, writing the word just typed into its
# note, and every process the command started ends, the display's servers too. The command runs in a
# pseudo-terminal as a terminal runs it (in the foreground, with the interrupt not ignored), and
# each press is the terminal's interrupt character, which the terminal turns into SIGINT for the
# whole foreground process group. A second start on the same notes folder meanwhile says that the
# program ended, never that it runs, and ends with the program's status.
# Usage: run_interrupt_test.sh <build dir>
set -euo pipefail
cd "$(dirname "$0")/../.."
dir=$(cd "$1" && pwd)
work=$(mktemp -d)
term=""
trap 'if [ -n "$term" ]; then kill "$term" 2>/dev/null || true; fi; rm -rf "$work"' EXIT
fail=0
say() { echo "run_interrupt_test: $*" >&2; }

# Every process below the one given, each as "pid command".
descendants() {
  local pid
  for pid in $(ps -o pid= --ppid "$1" 2>/dev/null); do
    echo "$pid $(ps -o comm= -p "$pid" 2>/dev/null)"
    descendants "$pid"
  done
}

# Waits until the command's output holds a line matching the pattern, or the command has ended;
# a hang guard of two minutes, for a very slow machine.
wait_for_output() {
  for _ in $(seq 1 1200); do
    if grep -q -- "$1" "$out"; then return 0; fi
    if ! kill -0 "$term" 2>/dev/null; then break; fi
    sleep 0.1
  done
  grep -q -- "$1" "$out"
}

# The second start: the program finds the folder held and leaves.
second_start() {
  local second="$run/second" status=0
  timeout 300 bash scripts/desktop-rig.sh bash scripts/run-on-rig.sh "$dir" "$run/vault" >"$second" 2>&1 || status=$?
  if ! grep -q 'already running' "$second" || grep -q '^run: Brisklet is running' "$second" ||
     ! grep -q '^run: Brisklet ended with status 0 before it showed a sticker' "$second" || [ "$status" != 0 ]; then
    say "the second start (status $status) did not say that it ended:"
    cat "$second" >&2
    fail=1
  fi
}

# Whether the process has a TERM signal waiting for it (bit 15 of its pending set).
term_pending() {
  local mask
  mask=$(awk '/^ShdPnd:/ {print $2}' "/proc/$1/status" 2>/dev/null)
  [ -n "$mask" ] && (((0x$mask >> 14) & 1))
}

# The number of Ctrl-C the terminal has shown: it echoes each one as it signals it.
echoed() { grep -o '\^C' "$out" | wc -l; }

# One run: start, type a word into the welcome sticker, press Ctrl-C `presses` times `apart`
# seconds apart. Held ("held" as the third argument), the program is stopped before the first
# press, as a debugger or a machine too busy to run it holds it, and runs on once the terminal has
# shown the last press: every later press then comes while the command is still quitting, whatever
# the speed of the machine.
interrupted_run() {
  local presses=$1 apart=$2 held=${3:-}
  local word="kingfisher$presses$held"
  run="$work/presses-$presses$held"
  out="$run/out"
  mkdir -p "$run"
  mkfifo "$run/keyboard"
  # `script` gives the command a pseudo-terminal of its own, whose foreground group it is; what is
  # written to the fifo is typed at that terminal. Started in the background of this script, it
  # would start with the interrupt ignored, as no command typed at a terminal does.
  BKL_CONFIG_DIR="$run/config" TMPDIR="$run" BKL_LOG=debug BKL_NTV_TSM_DIAG=1 \
    env --default-signal=INT,QUIT script -qfec "bash scripts/desktop-rig.sh bash scripts/run-on-rig.sh '$dir' '$run/vault'" /dev/null \
    <"$run/keyboard" >"$out" 2>&1 &
  term=$!
  local keyboard
  exec {keyboard}>"$run/keyboard"
  local ok=1
  if ! wait_for_output '^run: Brisklet is running'; then
    say "the program did not come up ($presses presses):"
    ok=0
  fi
  local display
  display=$(sed -n 's/^run: Brisklet is running on display \(:[0-9]*\).*/\1/p' "$out" | head -n 1)
  if [ "$ok" = 1 ] && [ "$presses" = 1 ]; then second_start; fi
  local started
  started=$(descendants "$term")
  if [ "$ok" = 1 ]; then
    # The terminal's interrupt reaches every process of its foreground group at once: the
    # display's servers must not be among them, or the display may go while the program quits.
    local rig="" foreground=""
    for pid in $(echo "$started" | awk '{print $1}'); do
      if tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null | grep -q 'desktop-rig.sh'; then rig=$pid; break; fi
    done
    [ -z "$rig" ] || foreground=$(ps -o tpgid= -p "$rig" | tr -d ' ')
    if [ -z "$foreground" ]; then
      say "no rig with a terminal found among the command's processes"
      ok=0
    fi
    local servers
    servers=$(echo "$started" | awk '$2 ~ /^(Xvfb|openbox|xcompmgr)$/ {print $1}')
    if [ -z "$servers" ]; then
      say "no display servers found under the rig"
      ok=0
    fi
    for pid in $servers; do
      if [ "$(ps -o pgid= -p "$pid" | tr -d ' ')" = "$foreground" ]; then
        say "$(ps -o comm= -p "$pid") is in the terminal's foreground process group"
        ok=0
      fi
    done
  fi
  if [ "$ok" = 1 ]; then
    # The user clicks into the sticker's text and types; the editor then holds the word.
    local sticker X Y WIDTH HEIGHT
    sticker=$(DISPLAY=$display xdotool search --onlyvisible --name '^bkl-sticky-' | head -n 1)
    eval "$(DISPLAY=$display xdotool getwindowgeometry --shell "$sticker")"
    DISPLAY=$display xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT - 36)) click 1
    if ! wait_for_output '\[ntv\] edit enter'; then
      say "the click did not start editing ($presses presses)"
      ok=0
    fi
    DISPLAY=$display xdotool type --delay 40 "$word"
    if ! wait_for_output "tsm-diag.* cur 「.*$word"; then
      say "the editor never held the word typed ($presses presses)"
      ok=0
    fi
  fi
  local app=""
  if [ -n "$held" ]; then
    app=$(echo "$started" | awk '$2 == "brisklet" {print $1}' | head -n 1)
    if [ -z "$app" ]; then say "no program found under the rig"; ok=0; else kill -STOP "$app"; fi
  fi
  # At once, before the typing pause would have written the word: the quit writes it.
  for ((i = 0; i < presses; i++)); do
    if [ "$i" -gt 0 ]; then sleep "$apart"; fi
    # A press after the command has ended finds no terminal to type into: only its subshell ends.
    (printf '\003' >&"$keyboard") 2>/dev/null || true
    # Held, the next press waits until the rig is stopping the command: the command has passed
    # the stop on to the program, which has it waiting.
    if [ -n "$app" ] && [ "$i" = 0 ]; then
      for _ in $(seq 1 600); do
        if term_pending "$app" || ! kill -0 "$app" 2>/dev/null; then break; fi
        sleep 0.1
      done
    fi
  done
  if [ -n "$app" ]; then
    for _ in $(seq 1 600); do
      if [ "$(echoed)" -ge "$presses" ]; then break; fi
      sleep 0.1
    done
    kill -CONT "$app" 2>/dev/null || true
  fi
  local status=0 ended=0
  for _ in $(seq 1 3000); do
    if ! kill -0 "$term" 2>/dev/null; then ended=1; break; fi
    sleep 0.1
  done
  if [ "$ended" = 0 ]; then say "the command did not end after $presses presses"; ok=0; fi
  exec {keyboard}>&-
  wait "$term" || status=$?
  term=""
  if ! grep -q 'bkl-app: exit (flush done, exit 0)' "$out"; then
    say "no clean quit after $presses presses (status $status)"
    ok=0
  fi
  if grep -q 'display connection lost' "$out"; then
    say "the display went before the program ($presses presses)"
    ok=0
  fi
  local left=""
  while read -r pid comm; do
    [ -n "$pid" ] || continue
    if [ "$(ps -o comm= -p "$pid" 2>/dev/null)" = "$comm" ]; then left+=" $comm($pid)"; fi
  done <<<"$started"
  if [ -n "$left" ]; then
    say "still running after $presses presses:$left"
    for pid in $(echo "$started" | awk '{print $1}'); do kill "$pid" 2>/dev/null || true; done
    ok=0
  fi
  # The word is in its note, or kept outside the vault when the note could not take it.
  if ! grep -rlq --include='*.md' -- "$word" "$run/vault" "$run/config" 2>/dev/null; then
    say "the word typed before $presses presses is in no note and was not kept"
    ok=0
  fi
  if [ "$ok" = 0 ]; then
    cat "$out" | grep -v 'tsm-diag' >&2
    fail=1
  fi
}

# Once; twice as a user presses again when the first seems slow; five times as a held key repeats;
# and twice while the program is held up in its quit.
interrupted_run 1 0
interrupted_run 2 0.3
interrupted_run 5 0.04
interrupted_run 2 0.3 held
if [ "$fail" != 0 ]; then exit 1; fi
echo "run_interrupt_test: one, two and five Ctrl-C, and two while the program was held up, each quit the program cleanly with the word written, then the display"
