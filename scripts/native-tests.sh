#!/usr/bin/env bash
# Runs the desktop tests on a private X desktop (scripts/desktop-rig.sh), once with a compositor
# and once without, then prints the native loop's frame time and idle CPU figures.
# Usage: native-tests.sh <build dir>
set -euo pipefail
cd "$(dirname "$0")/.."
dir="${1:-build}"
tests="$dir/bkl-gui/bkl_gui_desktop_tests"
bench="$dir/bkl-gui/bkl_gui_frame_bench"
winsvc_tests="$dir/bkl-platform-mac/bkl_platform_mac_desktop_tests"
winsvc_bench="$dir/bkl-platform-mac/bkl_platform_mac_desktop_bench"
if [ ! -x "$tests" ]; then
  echo "native-tests: $tests is not built; skipped"
  exit 0
fi

# SDL's session-bus connection (input methods, screen saver) leaves allocations behind at exit
# whose stacks cannot be symbolised (so no suppression can name them): leak checks are off for
# these programs only.
export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1"

echo "native-tests: with compositor"
bash scripts/desktop-rig.sh "$tests"
echo "native-tests: without compositor"
bash scripts/desktop-rig.sh --no-compositor "$tests"

if [ -x "$winsvc_tests" ]; then
  echo "native-tests: window services, with compositor"
  bash scripts/desktop-rig.sh "$winsvc_tests"
  echo "native-tests: window services, without compositor"
  bash scripts/desktop-rig.sh --no-compositor "$winsvc_tests"
fi

# The note editor drawn in a real window, typed into with xdotool.
ntv_tests="$dir/bkl-platform-mac/bkl_ntv_desktop_tests"
if [ -x "$ntv_tests" ]; then
  echo "native-tests: editor, with compositor"
  bash scripts/desktop-rig.sh "$ntv_tests"
  echo "native-tests: editor, without compositor"
  bash scripts/desktop-rig.sh --no-compositor "$ntv_tests"
fi

if [ -x "$bench" ]; then
  echo "native-tests: frame and idle figures (not a gate)"
  BKL_BENCH_FRAMES=60 BKL_BENCH_IDLE_SECS=5 bash scripts/desktop-rig.sh "$bench" || echo "native-tests: bench did not run"
fi
if [ -x "$winsvc_bench" ]; then
  echo "native-tests: window services figures (not a gate)"
  bash scripts/desktop-rig.sh "$winsvc_bench" || echo "native-tests: window services bench did not run"
fi
