#!/usr/bin/env bash
# Builds the release archive of the program: a CMake install into a "Brisklet" folder (bin/brisklet,
# the desktop entry and the icon), zipped as Brisklet-<version>.zip, with its size and SHA-256 in
# an update manifest beside it.
#
#   scripts/package.sh [--build DIR] [--out DIR] [--url-base URL]
#
# --build: a configured and built tree (default: build); --out: where the archive and latest.json
# go (default: <build>/package); --url-base: the https folder the archive will be served from
# (default: https://updates.brisklet.app/download). Unpacked into a folder the user owns (for
# example ~/.local/opt/Brisklet), the program can update itself there.
set -euo pipefail
cd "$(dirname "$0")/.."

build=build
out=""
url_base="https://updates.brisklet.app/download"
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build="$2"; shift 2 ;;
    --out) out="$2"; shift 2 ;;
    --url-base) url_base="$2"; shift 2 ;;
    *) echo "package: unknown argument $1" >&2; exit 2 ;;
  esac
done
out="${out:-$build/package}"

# The running version the program reports is the one the archive is named after.
version=$(sed -n 's/.*VERSION = "\([0-9.]*\)".*/\1/p' bkl-app/src/bkl_app/app.hpp | head -n 1)
if ! [[ "$version" =~ ^[0-9]+(\.[0-9]+){0,3}$ ]]; then
  echo "package: no usable version in bkl-app/src/bkl_app/app.hpp" >&2
  exit 1
fi

cmake --build "$build" --target brisklet >&2
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
cmake --install "$build" --prefix "$stage/Brisklet" >&2
# The updater refuses links, devices and setuid files: the install holds none.
if find "$stage/Brisklet" \( -type l -o -perm /6000 \) | grep -q .; then
  echo "package: the install tree holds a link or a setuid/setgid file" >&2
  exit 1
fi

mkdir -p "$out"
out=$(cd "$out" && pwd)
archive="$out/Brisklet-$version.zip"
rm -f "$archive"
(cd "$stage" && cmake -E tar cf "$archive" --format=zip Brisklet)
size=$(stat -c %s "$archive")
sha=$(sha256sum "$archive" | cut -d ' ' -f 1)
cat > "$out/latest.json" <<JSON
{
  "version": "$version",
  "url": "$url_base/Brisklet-$version.zip",
  "sha256": "$sha",
  "size": $size
}
JSON
echo "package: $archive ($size bytes, sha256 $sha)" >&2
echo "$archive"
