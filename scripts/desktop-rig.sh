#!/usr/bin/env bash
# Runs a command on a private test desktop: Xvfb with openbox (window manager) and xcompmgr
# (compositor), all stopped when the command ends. Usage: desktop-rig.sh [--no-compositor] cmd...
# or desktop-rig.sh --xfwm4 cmd...: xfwm4 as the window manager, without a compositor, with its
# focus-stealing prevention switched on (a window may take the keyboard only for the user's own
# newer action); or desktop-rig.sh --xfwm4-defaults cmd...: xfwm4 as it comes, its own compositor
# on and its focus settings left at their defaults (new windows focused, no prevention). The
# screen is 1280x800 unless BKL_RIG_SCREEN gives another size (WIDTHxHEIGHT).
set -euo pipefail

screen="${BKL_RIG_SCREEN:-1280x800}"
if ! [[ "$screen" =~ ^[0-9]+x[0-9]+$ ]]; then
  echo "desktop-rig: BKL_RIG_SCREEN must be WIDTHxHEIGHT, not '$screen'" >&2
  exit 2
fi

compositor=1
wm=openbox
xfwm4_defaults=0
case "${1:-}" in
  --no-compositor) compositor=0; shift ;;
  --xfwm4) compositor=0; wm=xfwm4; shift ;;
  --xfwm4-defaults) wm=xfwm4; xfwm4_defaults=1; shift ;;
  --no-wm) compositor=0; wm=none; shift ;;
esac

pids=()  # servers, in start order
cmd=""
xfconf_home=""
numfile=$(mktemp)
# Whether the process is still a child of this rig. A server that ended early (a compositor that
# crashed) has been reaped, and its number may belong to another process by now, such as the X
# server of another rig running beside this one: only our own children are stopped.
ours() { [ "$(ps -o ppid= -p "$1" 2>/dev/null | tr -d ' ')" = "$$" ]; }
cleanup() {
  # Once begun, the cleanup runs to its end: a second Ctrl-C pressed while the command quits (or
  # a TERM or hang-up then) would end this script here and leave the servers running.
  trap '' INT TERM HUP
  # The command first, then the servers in reverse order of start.
  if [ -n "$cmd" ] && ours "$cmd"; then kill "$cmd" 2>/dev/null || true; wait "$cmd" 2>/dev/null || true; fi
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    if ours "${pids[$i]}"; then kill "${pids[$i]}" 2>/dev/null || true; fi
  done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -f "$numfile" "${wmlog:-}"
  if [ -n "$xfconf_home" ]; then rm -rf "$xfconf_home"; fi
}
trap cleanup EXIT

# The servers run in process groups of their own (job control on while they start), so that an
# interrupt from the terminal (Ctrl-C) reaches the command and not the display: the command quits
# while its display is still there, and the cleanup above ends the servers after it.
set -m
# Xvfb picks a free display number itself and writes it once it is ready, so rigs started at
# the same moment never race for one number. It never resets: by default an X server starts over
# each time its last client leaves, and a client that connects meanwhile is refused. On a busy
# core the window manager, started right after the first look at the display closed, met that
# reset about half the time; so would a test's client between two programs on the bare server.
Xvfb -displayfd 3 -screen 0 "${screen}x24" -nolisten tcp -noreset 3>"$numfile" >/dev/null 2>&1 &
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

if [ "$wm" = xfwm4 ]; then
  # xfwm4 reads its settings from xfconfd over the session bus; without an Xfce session the rig
  # starts a private bus whose xfconfd keeps the settings in a folder of its own, and the setting
  # is written before the window manager starts. The command itself runs without that bus.
  xfconf_home=$(mktemp -d)
  busfile="$xfconf_home/bus-address"
  XDG_CONFIG_HOME="$xfconf_home" dbus-daemon --session --nofork --print-address=3 3>"$busfile" >/dev/null 2>&1 &
  pids+=($!)
  for _ in $(seq 1 100); do
    if [ -s "$busfile" ]; then break; fi
    sleep 0.1
  done
  bus=$(head -n 1 "$busfile")
  if [ "$xfwm4_defaults" = 0 ]; then
    DBUS_SESSION_BUS_ADDRESS="$bus" xfconf-query -c xfwm4 -p /general/prevent_focus_stealing -n -t bool -s true
  fi
fi
wmlog=$(mktemp)
start_wm() {
  if [ "$wm" = openbox ]; then
    openbox >>"$wmlog" 2>&1 &
  elif [ "$xfwm4_defaults" = 1 ]; then
    DBUS_SESSION_BUS_ADDRESS="$bus" xfwm4 >>"$wmlog" 2>&1 &
  else
    DBUS_SESSION_BUS_ADDRESS="$bus" xfwm4 --compositor=off >>"$wmlog" 2>&1 &
  fi
  pids+=($!)
}
# Wait for the window manager to announce itself. One that ended or stayed silent on a loaded
# machine is started once more, up to three times; a rig without its window manager says so and
# runs nothing (tests run without one fail in ways that point away from the rig).
up=0
# Without a window manager there is nothing to wait for.
if [ "$wm" = none ]; then up=1; fi
for attempt in 1 2 3; do
  if [ "$up" = 1 ]; then break; fi
  start_wm
  wm_pid=${pids[-1]}
  for _ in $(seq 1 300); do
    if xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; then up=1; break; fi
    if ! kill -0 "$wm_pid" 2>/dev/null; then break; fi
    sleep 0.1
  done
  if [ "$up" = 1 ]; then break; fi
  kill "$wm_pid" 2>/dev/null || true
  wait "$wm_pid" 2>/dev/null || true
  echo "desktop-rig: $wm did not start (attempt $attempt)" >&2
done
if [ "$up" = 0 ]; then
  echo "desktop-rig: no window manager; its output:" >&2
  cat "$wmlog" >&2
  exit 1
fi
if [ "$wm" = openbox ] && [ "$compositor" = 1 ]; then
  xcompmgr >/dev/null 2>&1 &
  pids+=($!)
fi
# Let the window manager and the compositor take their selections before windows appear.
sleep 2

# The command runs as a child of its own, so that an interrupted rig stops it with the server; it
# stays in the terminal's process group, so Ctrl-C reaches it.
set +m
"$@" &
cmd=$!
status=0
wait "$cmd" || status=$?
cmd=""
exit "$status"
