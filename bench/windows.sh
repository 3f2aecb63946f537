#!/usr/bin/env bash
# Measures quarvel.exe (the Windows build) under Wine on a private Xvfb desktop and prints the
# figures: time from process start to MainWindow's first paint (median of N), with a bare Win32
# window built the same way measured in turn in the same run, and the ratio of the two. The Wine
# server runs throughout, as it does on a desktop where Wine is already in use. Measured twice:
# with Wine's desktop process starting anew with each program (no other Wine window open), and
# kept running by a window of another program (as Explorer always runs on Windows).
# Usage: bench/windows.sh [start-up runs, default 20]
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-20}
bash scripts/install-deps.sh bench
tmp=$(mktemp -d)
export WINEPREFIX="$tmp/wine" WINEDEBUG=-all LANG=zh_CN.UTF-8
bash scripts/build-windows.sh build/bench-windows -DQUARVEL_TESTS=OFF >/dev/null

cc -O2 -o "$tmp/paintwatch" bench/paintwatch.c -lX11
mkdir -p "$tmp/app"
cp build/bench-windows/quarvel.exe "$tmp/app/quarvel.exe"
for program in bare_window keeper; do
  x86_64-w64-mingw32-g++-posix -O2 -municode -mwindows -static -static-libgcc -static-libstdc++ \
    -o "$tmp/app/${program%_window}.exe" "bench/${program}_win32.cpp"
done
printf '[system]\r\nTrans=0\r\nOnTop=yes\r\nMonitorClip=no\r\n' >"$tmp/app/config.ini"

exec 3< <(Xvfb -displayfd 1 -screen 0 1920x1080x24 -nolisten tcp 2>/dev/null)
xvfb=$!
trap 'wineserver -k 2>/dev/null || true; kill $(jobs -p) "$xvfb" 2>/dev/null || true; rm -rf "$tmp"' EXIT
read -r -u 3 display
export DISPLAY=":$display"
mkdir -p "$WINEPREFIX"
# The prefix is made whole first (its services end once it is ready), then a server is kept
# running. Programs started while the prefix was still settling found it half made: a second
# copy of its services, and the desktop process waiting ten seconds for an RPC service at
# every start.
wineboot --init >/dev/null 2>&1
wineserver -w
wineserver -p
# One start of each first: Wine's desktop process comes up with the first window.
"$tmp/paintwatch" 1740 941 008000 300 wine "$tmp/app/bare.exe" >/dev/null || true
"$tmp/paintwatch" 1740 941 008000 300 wine "$tmp/app/quarvel.exe" >/dev/null || true

median() { sort -n | awk '{a[NR]=$1} END {print (NR%2 ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2)}'; }
report() {  # name, file
  echo "$1 start-up to first paint under Wine: median $(cut -d' ' -f1 "$2" | median) ms over $runs runs" \
    "(min $(cut -d' ' -f1 "$2" | sort -n | head -1), max $(cut -d' ' -f1 "$2" | sort -n | tail -1))"
}
measure() {  # what
  : >"$tmp/quarvel"
  : >"$tmp/bare"
  # Wine tidies up after a process that was ended (its tray icon, its windows) for a while: each
  # start waits for that, so that it is not counted against whichever program comes next.
  for _ in $(seq "$runs"); do
    "$tmp/paintwatch" 1740 941 008000 300 wine "$tmp/app/quarvel.exe" >>"$tmp/quarvel" 2>/dev/null || true
    sleep 3
    "$tmp/paintwatch" 1740 941 008000 300 wine "$tmp/app/bare.exe" >>"$tmp/bare" 2>/dev/null || true
    sleep 3
  done
  echo "-- $1"
  # A run that never painted (printed as -1) is left out, and counted.
  for f in "$tmp/quarvel" "$tmp/bare"; do
    failed=$(awk '$1 < 0' "$f" | wc -l)
    [ "$failed" -gt 0 ] && echo "$(basename "$f"): $failed of $runs runs did not paint within 20 s"
    awk '$1 >= 0' "$f" >"$f.ok" && mv "$f.ok" "$f"
  done
  report quarvel.exe "$tmp/quarvel"
  report "bare Win32 window" "$tmp/bare"
  q=$(cut -d' ' -f1 "$tmp/quarvel" | median)
  b=$(cut -d' ' -f1 "$tmp/bare" | median)
  awk -v q="$q" -v b="$b" 'BEGIN { printf "ratio quarvel.exe / bare window: %.2f (target at most 1.2)\n", q / b }'
}
measure "Wine's desktop process starting with each program"
wine "$tmp/app/keeper.exe" >/dev/null 2>&1 &
sleep 3
measure "Wine's desktop process kept running by another program's window"
