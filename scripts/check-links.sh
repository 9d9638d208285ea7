#!/usr/bin/env bash
# The system interface and the toolkit are siblings: no program built from bkl-sys alone (its
# tests, the Linux back end's tests, the note-link sender, the notification helper) may link the
# toolkit, SDL or Dear ImGui. Reads each program's link line from the build's Ninja files.
# Usage: check-links.sh <build dir>
set -euo pipefail
dir="${1:?build dir}"
bad=0
checked=0
for target in bkl-open-url bkl-sysutil bkl_sys_tests bkl_sys_linux_tests; do
  if ! line=$(ninja -C "$dir" -t commands "$target" 2>/dev/null | tail -n 1) || [ -z "$line" ]; then
    continue
  fi
  checked=$((checked + 1))
  found=$(grep -o -E 'libbkl_gui[a-z_]*\.a|[^ ]*SDL2[^ ]*|[^ ]*imgui[^ ]*' <<<"$line" | sort -u || true)
  if [ -n "$found" ]; then
    echo "check-links: $target links what it must not:" $found >&2
    bad=1
  fi
done
if [ "$checked" = 0 ]; then
  echo "check-links: none of the system interface's programs is in $dir" >&2
  exit 1
fi
if [ "$bad" = 0 ]; then echo "check-links: $checked programs of the system interface link no toolkit, SDL or ImGui"; fi
exit "$bad"
