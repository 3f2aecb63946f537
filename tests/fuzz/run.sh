#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer) in
# build/fuzz and runs each for SECONDS (default 20), one after the other, starting from the
# committed seeds in tests/fuzz/corpus/NAME and keeping what they find in build/fuzz/corpus/NAME.
# A crash stops the run with the failing input kept in build/fuzz.
# Usage: tests/fuzz/run.sh [SECONDS] [NAME...]
#        tests/fuzz/run.sh --build   (builds the targets only)
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${1:-20}
shift || true
names=("$@")
[ ${#names[@]} -gt 0 ] || names=(gbk fill_template command_line ini mail notice)

CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUARVEL_FUZZ=ON \
  -DQUARVEL_QT_HOST=OFF -DQUARVEL_TESTS=OFF >/dev/null
cmake --build build/fuzz
[ "$seconds" = --build ] && exit 0

export ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
for name in "${names[@]}"; do
  work=build/fuzz/corpus/$name
  mkdir -p "$work"
  echo "== fuzz_$name for $seconds s"
  status=0
  (cd build/fuzz && ./fuzz_"$name" -max_total_time="$seconds" -print_final_stats=1 -rss_limit_mb=2048 \
    -timeout=10 "corpus/$name" "../../tests/fuzz/corpus/$name") >"build/fuzz/$name.log" 2>&1 || status=$?
  grep -E '^#[0-9]+[[:space:]]+(INITED|DONE)|^stat::number_of_executed_units|^stat::peak_rss' "build/fuzz/$name.log" || true
  if [ "$status" -ne 0 ]; then
    tail -n 40 "build/fuzz/$name.log"
    echo "fuzz_$name failed (log: build/fuzz/$name.log)"
    exit 1
  fi
done
