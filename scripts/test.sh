#!/usr/bin/env bash
# Installs the dependencies, builds everything and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh
# The free disk, for reading a failed run: the sanitizer build takes about 3 GB.
df -h . "${TMPDIR:-/tmp}" >&2 || true
dir=$(bash scripts/build.sh | tail -n 1)

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
# The desktop rigs run in three lanes (cmake/BklRig.cmake) and mostly wait: two jobs more than
# the cores let unit tests run beside them, where the rigs would otherwise leave cores idle.
ctest --test-dir "$dir" --output-on-failure -j "$(( $(nproc) + 2 ))" --timeout 300

if [ -x scripts/native-tests.sh ]; then
  bash scripts/native-tests.sh "$dir"
fi
