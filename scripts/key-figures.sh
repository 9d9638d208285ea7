#!/usr/bin/env bash
# How long letters typed in another program take to reach it right after a click on a sticker that
# leaves it the keyboard, beside letters typed with no click, on the three desktops the tests use.
# Usage: scripts/key-figures.sh [BUILD_DIR] [TRIALS]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
export BKL_FIGURE_TRIALS=${2:-15}
for rig in "" --no-compositor --xfwm4; do
  echo "== ${rig:-openbox with a compositor} (load $(cut -d' ' -f1-3 /proc/loadavg))"
  bash scripts/desktop-rig.sh $rig "$build/bkl-app/bkl_app_scenarios" --gtest_also_run_disabled_tests \
    --gtest_filter='Keyboard.DISABLED_FiguresLettersAfterAClickReachTheOtherProgram' | grep -E "letters +[0-9]+|FAILED|Failure"
done
