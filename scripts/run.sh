#!/usr/bin/env bash
# Installs the dependencies, builds, and starts Brisklet on the default vault
# (~/Documents/Brisklet; arguments are passed on, the first one names another vault).
# Without a display it starts the program on a private virtual display (scripts/desktop-rig.sh),
# prints the path of a screenshot taken after start-up, and runs until interrupted (Ctrl-C).
set -euo pipefail
cd "$(dirname "$0")/.."
echo "run: checking the Debian packages the program needs (scripts/deps.sh)" >&2
bash scripts/deps.sh
# Only the program, its helper tools and the files it installs: no tests, no benchmarks.
echo "run: building brisklet and its helpers (the first build takes a few minutes)" >&2
dir=$(bash scripts/build.sh brisklet bkl-open-url bkl-sysutil brisklet-screenshot | tail -n 1)
app="$dir/bkl-app/brisklet"
if [ ! -x "$app" ]; then
  echo "run: the application was not built (the native window back end is missing)" >&2
  exit 1
fi
if [ -n "${DISPLAY:-}" ] && xdotool getdisplaygeometry >/dev/null 2>&1; then
  exec "$app" "$@"
fi
echo "run: no display; starting Brisklet on a private virtual display" >&2
exec bash scripts/desktop-rig.sh bash scripts/run-on-rig.sh "$dir" "$@"
