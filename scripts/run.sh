#!/usr/bin/env bash
# Installs the dependencies, builds, and runs the application (arguments are passed on).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
dir=$(bash scripts/build.sh | tail -n 1)
app="$dir/bkl-app/brisklet"
if [ -x "$app" ]; then
  exec "$app" "$@"
fi
echo "The application is not built yet; running the library tests instead." >&2
ctest --test-dir "$dir" --output-on-failure -j "$(nproc)"
