#!/usr/bin/env bash
# Which threads wait for the disk's fsync at start (a first start writes last-version), when a
# reminder fires and at quit: a vault of two notes, one of them due since yesterday, run under
# strace until the reminder was saved, then quit as Ctrl-C quits it (SIGTERM). One line a fsync,
# in order: the thread (MAIN for the main thread) with its name, and the file.
# Usage (under scripts/desktop-rig.sh): fsync-threads.sh <build dir or program>
set -euo pipefail
app="$1"
if [ -d "$app" ]; then app="$(cd "$app" && pwd)/bkl-app/brisklet"; fi
base=$(mktemp -d "${TMPDIR:-/tmp}/bkl-fsync-XXXXXX")
trap 'rm -rf "$base"' EXIT
mkdir -p "$base/vault"
printf -- '---\nid: n00001\ndue: %s\n---\nCall the dentist\n' "$(date -u -d yesterday +%Y-%m-%dT09:00:00Z)" \
  >"$base/vault/n00001.md"
printf -- '---\nid: n00002\n---\nGroceries\n- [ ] milk\n' >"$base/vault/n00002.md"
env HOME="$base" BKL_CONFIG_DIR="$base/config" BKL_UPDATE_URL=http://127.0.0.1:9/latest.json BKL_SHEET=float \
  strace -f -y -qq -e trace=fsync,fdatasync -o "$base/trace" "$app" "$base/vault" 2>"$base/err.txt" &
tracer=$!
for _ in $(seq 1 300); do
  if [ "$(xdotool search --onlyvisible --name '^bkl-sticky-' 2>/dev/null | wc -l)" -ge 2 ]; then break; fi
  sleep 0.2
done
# The first reminder poll runs once the board is read; the file appears when the reminder fired.
for _ in $(seq 1 300); do
  if [ -f "$base/vault/.brisklet/reminders.json" ]; then break; fi
  sleep 0.2
done
sleep 3
pid=$(pgrep -P "$tracer" | head -n 1)
for t in /proc/"$pid"/task/*; do echo "${t##*/} $(tr ' ' '_' <"$t/comm")"; done >"$base/names"
kill -TERM "$pid"
wait "$tracer" || true
awk -v main="$pid" -v base="$base/" '
  FNR == NR { name[$1] = $2; next }
  /fsync|fdatasync/ {
    who = ($1 == main) ? "MAIN" : "    "
    call = $2; sub(/\).*/, ")", call); gsub(base, "", call)
    printf "%s %s (%s) %s\n", who, $1, ($1 in name) ? name[$1] : "ended", call }' "$base/names" "$base/trace"
tail -n 1 "$base/err.txt"
