#!/usr/bin/env bash
# Fault runs and figures of the real program on the desktop rig (by hand, not in CI):
#   kill     kill -9 at random moments while an automated user types into stickers; after each
#            kill every note file must parse and keep the text typed before a pause
#   vault    the vault folder moved away and back, a note file made immutable (chattr +i), a full
#            disk (the vault on a small tmpfs): the program runs on, says what failed, writes later
#   figures  a realistic vault of 10,000 notes, read from the screen: start-up to the first
#            sticker's pixels with 50 and 20 stickers, the first start on a foreign vault, board
#            open, search per keystroke, idle CPU and resident memory; 5 notes with 1 sticker;
#            medians of 3 runs; then the benchmarks of the board's and the search's code paths
# Usage: scripts/fault-runs.sh [all|kill|vault|figures] [kill runs, 200] [seed]
# The vault runs mount a tmpfs and set file attributes: they need root (or CAP_SYS_ADMIN and
# CAP_LINUX_IMMUTABLE). Builds into build/ at most four jobs at a time; each figure is printed
# with the machine's load.
set -euo pipefail
cd "$(dirname "$0")/.."

what="${1:-all}"
runs="${2:-200}"
seed="${3:-$RANDOM}"
dir=build

flags=()
if command -v ccache >/dev/null 2>&1; then
  flags+=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B "$dir" -G Ninja -DBKL_BENCH=ON "${flags[@]}" >/dev/null
targets=(brisklet bkl_app_faults bkl_app_figures)
if [ "$what" = all ] || [ "$what" = figures ]; then targets+=(bkl_core_bench bkl_ui_bench); fi
cmake --build "$dir" -j 4 --target "${targets[@]}" >/dev/null

app="$dir/bkl-app/brisklet"
rig() { bash scripts/desktop-rig.sh "$@"; }
load() { echo "machine load: $(uptime | sed 's/.*load average/load average/') on $(nproc) cores"; }

status=0
if [ "$what" = all ] || [ "$what" = kill ]; then
  echo "== kill -9 while typing ($runs runs, seed $seed)"
  load
  rig "$dir/bkl-app/bkl_app_faults" kill "$app" "$runs" "$seed" || status=1
fi
if [ "$what" = all ] || [ "$what" = vault ]; then
  echo "== vault folder removed, note file read-only, full disk"
  load
  rig "$dir/bkl-app/bkl_app_faults" vault "$app" 3 || status=1
fi
if [ "$what" = all ] || [ "$what" = figures ]; then
  echo "== figures: 10,000 notes"
  load
  rig "$dir/bkl-app/bkl_app_figures" "$app" 10000 10 3 || status=1
  load
  echo "== figures: the board and the search over 10,000 notes (code paths)"
  "$dir/bkl-ui/bkl_ui_bench" --benchmark_filter='Board|Idle' --benchmark_repetitions=3 \
    --benchmark_report_aggregates_only=true || status=1
  "$dir/bkl-core/bkl_core_bench" --benchmark_filter='first_query_cold|run/|ScanVault' --benchmark_repetitions=3 \
    --benchmark_report_aggregates_only=true || status=1
  load
fi
exit "$status"
