#!/usr/bin/env bash
# Cross-builds Quarvel for 64-bit Windows with mingw-w64, leaving build/windows/quarvel.exe (one
# static program that needs no DLL beyond Windows' own) and the logic tests for Windows.
# Installs what it needs first: mingw-w64, and Wine with a Chinese locale to run the results.
# Usage: scripts/build-windows.sh [build folder, default build/windows] [more CMake options]
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh windows
dir=${1:-build/windows}
shift || true
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64.cmake" "$@" >/dev/null
cmake --build "$dir"
echo "built $dir/quarvel.exe"
