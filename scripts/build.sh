#!/usr/bin/env bash
# Configures and builds the project into build/ (build-ci/ under CI=true, with sanitizers
# and warnings as errors). With target names as arguments it builds only those targets and what
# they need (scripts/run.sh builds the program this way); without, everything.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "${CI:-}" = "true" ]; then
  dir=build-ci
  # Benchmarks are built by hand and by review, not by CI; line tables keep sanitizer reports
  # readable at a fraction of the compile time of full debug information. A unity build (eight
  # sources to a batch) parses the shared headers once per batch: on two cores it is what keeps the
  # build within the CI's time. The everyday build keeps one file to a unit, so a missing include
  # still shows there. CTest starts a test program once per test, over a thousand times: linked
  # at a fixed address, a sanitizer build's program skips the millions of relocations a
  # position-independent one makes at each start, which was half of its start-up.
  flags=(-DBKL_WERROR=ON -DBKL_SANITIZE=ON -DBKL_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O0 -g1"
         -DCMAKE_CXX_FLAGS="-pipe" -DCMAKE_C_FLAGS="-pipe" -DCMAKE_UNITY_BUILD=ON -DCMAKE_UNITY_BUILD_BATCH_SIZE=8
         -DCMAKE_EXE_LINKER_FLAGS="-no-pie")
else
  dir=build
  flags=()
fi

# A compiler cache, where one is installed, makes rebuilds across branches and clones cheap. A CI
# run starts from nothing, so there the cache would only double the disk the build takes; it is
# used there only when asked for (BKL_CCACHE=1, as the local gate does).
use_ccache=1
if [ "${CI:-}" = "true" ] && [ "${BKL_CCACHE:-}" != "1" ]; then
  use_ccache=0
fi
if [ "$use_ccache" = 1 ] && command -v ccache >/dev/null 2>&1; then
  flags+=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

jobs=${BKL_JOBS:-$(nproc)}
cmake -S . -B "$dir" -G Ninja "${flags[@]}" >&2
targets=()
for t in "$@"; do targets+=(--target "$t"); done
# CI keeps going past a failing file, so one run's log shows every error.
keep_going=()
if [ "${CI:-}" = "true" ]; then keep_going=(-- -k 0); fi
cmake --build "$dir" -j "$jobs" "${targets[@]}" "${keep_going[@]}" >&2
echo "$dir"
