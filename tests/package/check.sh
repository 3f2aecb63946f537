#!/usr/bin/env bash
# The Debian package of a build, checked as a user's machine would take it: it is built (CPack),
# unpacked into a private root, its menu entry, AppStream metadata and icons validated, lintian
# run on it (no error or warning), and the program run from that root (test_installed.py).
# Usage: tests/package/check.sh BUILD_FOLDER
set -euo pipefail
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
cd "$here/../.."
deb=$(bash scripts/package.sh "$build" | tail -n 1)
echo "package: $deb"
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$deb" "$root"
id=io.github.quarvel.Quarvel

# desktop-file-validate says nothing about a clean file.
said=$(desktop-file-validate "$root/usr/share/applications/$id.desktop" 2>&1) || true
if [ -n "$said" ]; then
  echo "desktop-file-validate: $said"
  exit 1
fi
appstreamcli validate --no-net --strict "$root/usr/share/metainfo/$id.metainfo.xml"
appstreamcli validate-tree --no-net --strict "$root"
for size in 16 32 48 64 128 256; do
  got=$(identify -format '%wx%h' "$root/usr/share/icons/hicolor/${size}x${size}/apps/$id.png")
  [ "$got" = "${size}x${size}" ] || { echo "the ${size}x${size} icon is $got"; exit 1; }
done

# Information tags are kept (listed in the README); an error or a warning fails.
lintian_said=$(lintian "$deb" 2>&1) || true
echo "$lintian_said"
if grep -E '^[EW]: ' <<<"$lintian_said"; then
  echo "lintian found errors or warnings"
  exit 1
fi

# The run must not be skipped (a build whose shop script is not on loopback cannot show it).
cd "$here"
QUARVEL_ROOT="$root" QUARVEL_BINARY="$root/usr/bin/quarvel" /usr/bin/python3 -m unittest -v test_installed \
  2>&1 | tee "$root/unittest.log"
[ "${PIPESTATUS[0]}" -eq 0 ] || exit 1
if grep -q "skipped" "$root/unittest.log"; then
  echo "the installed program's test was skipped"
  exit 1
fi
