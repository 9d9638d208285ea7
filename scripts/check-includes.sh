#!/usr/bin/env bash
# Every project include names its file: "#include "bkl_x/a/b.hpp"" must be the file
# <library>/src/bkl_x/a/b.hpp (or test-support/…/bkl_test/…) in the repository, so a reader, grep and
# any tool that reads includes as text can follow it.
set -euo pipefail
cd "$(dirname "$0")/.."
roots=$(git ls-files | grep -E '/bkl_[a-z_]+/' | sed -E 's#^(.*)/(bkl_[a-z_]+)/.*#\1#' | sort -u)
bad=0
while IFS=: read -r file line inc; do
  [[ $inc =~ \#include\ \"([^\"]+)\" ]] || continue
  path=${BASH_REMATCH[1]}
  found=0
  for r in $roots; do
    if [ -f "$r/$path" ]; then found=1; break; fi
  done
  if [ "$found" = 0 ]; then
    echo "$file:$line: no file for \"$path\"" >&2
    bad=1
  fi
done < <(git grep -n -E '^#include "bkl_[a-z_]+/' -- '*.cpp' '*.hpp')
if [ "$bad" = 0 ]; then echo "check-includes: every project include names its file"; fi
exit "$bad"
