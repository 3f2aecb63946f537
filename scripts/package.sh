#!/usr/bin/env bash
# Builds Quarvel's Debian package, build/quarvel_2.16_amd64.deb (CPack; its dependencies found by
# dpkg-shlibdeps). Usage: scripts/package.sh [BUILD FOLDER]
# Without a folder it makes a release build in build/package; given one (configured already, as
# the test command's build/test), it packages that build, and leaves the .deb in that folder.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh package
dir=${1:-}
out=build
if [ -z "$dir" ]; then
  dir=build/package
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUARVEL_TESTS=OFF >/dev/null
else
  out=$dir
fi
cmake --build "$dir"
rm -rf "$dir/cpack"
(cd "$dir" && cpack -G DEB -B "$PWD/cpack" >/dev/null)
deb=$(ls "$dir"/cpack/quarvel_*.deb)
mv "$deb" "$out/"
echo "$out/$(basename "$deb")"
