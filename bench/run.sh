#!/usr/bin/env bash
# Measures the real program on a private Xvfb desktop and prints the figures:
#   start-up   time from process start to MainWindow's first paint (median of N), peak memory
#   search     time from a press on a slot label / on "一起搜" to the browser process(es) having
#              started (median of many presses; the stand-in browser does nothing but note the time)
#   shop box   time from process start to the shop box's page drawn by a stand-in loader script
#              served from loopback; memory (proportional set size) of the program and the web
#              engine's helper processes with the box showing, for several engine settings
#   idle       CPU share of one core and wake-ups per second over 60 s with clipboard watching on
#              and the shop box showing (the program and its helper processes)
#   global key time from a press of Ctrl+Alt+Q, with another client's text selected, to MainWindow
#              drawn with that text selected in its search box (median of many presses)
#   notice     the longest the interface stays unresponsive around the first notice cycle, with
#              the notice server answering at once, refusing the connection, never answering, or
#              answering with a notice of 3 MB
# Usage: bench/run.sh [start-up runs, default 20] [startup: the start-up figures alone]
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-20}
only=${2:-}
bash scripts/install-deps.sh bench
notice_port=19150
script_port=19050
cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUARVEL_TESTS=OFF \
  -DQUARVEL_SHOP_SCRIPT_URL=http://127.0.0.1:$script_port/inf.js \
  -DQUARVEL_NOTICE_URL=http://127.0.0.1:$notice_port/notice.html >/dev/null
cmake --build build/bench --target quarvel >/dev/null

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cc -O2 -o "$tmp/paintwatch" bench/paintwatch.c -lX11
cc -O2 -o "$tmp/clicker" bench/clicker.c -lX11 -lXtst
cc -O2 -o "$tmp/pingwatch" bench/pingwatch.c -lX11
cc -O2 -o "$tmp/keywatch" bench/keywatch.c -lX11 -lXtst
cc -O2 -DBENCH_LOG="\"$tmp/browser.log\"" -o "$tmp/stampbrowser" bench/stampbrowser.c
g++ -O2 -fPIC -o "$tmp/bare_window" bench/bare_window.cpp $(pkg-config --cflags --libs Qt6Widgets)

# -noreset: the server stays up between programs (a reset when the last client leaves refused
# the next program's connection now and then on a busy machine).
exec 3< <(Xvfb -displayfd 1 -screen 0 1920x1080x24 -nolisten tcp -noreset 2>/dev/null)
xvfb=$!
trap 'kill $(jobs -p) "$xvfb" 2>/dev/null || true; rm -rf "$tmp"' EXIT
read -r -u 3 display
export DISPLAY=":$display" HOME="$tmp/home" XDG_CONFIG_HOME="$tmp/home/.config" XDG_DATA_HOME="$tmp/home/.local/share"
export XDG_RUNTIME_DIR="$tmp/run" XDG_DATA_DIRS="$tmp/none" XDG_CONFIG_DIRS="$tmp/none"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME/applications" "$tmp/none" "$tmp/app"
mkdir -m 700 "$XDG_RUNTIME_DIR"
cp build/bench/quarvel "$tmp/app/quarvel"
[ -f build/bench/quarvel-web.so ] && cp build/bench/quarvel-web.so "$tmp/app/"
# A stand-in for the affiliate network's loader script: it draws a blue box into the page.
mkdir -p "$tmp/www"
printf '%s\n' "document.write('<div style=\"position:absolute;left:0;top:0;width:400px;height:120px;background:#3366ff\"></div>');" \
  >"$tmp/www/inf.js"
python3 -m http.server "$script_port" --bind 127.0.0.1 --directory "$tmp/www" >/dev/null 2>&1 &
printf '[Desktop Entry]\nType=Application\nName=Stamp\nExec=%s %%u\n' "$tmp/stampbrowser" >"$XDG_DATA_HOME/applications/stamp.desktop"
printf '[Default Applications]\nx-scheme-handler/http=stamp.desktop\n' >"$XDG_CONFIG_HOME/mimeapps.list"
config() { printf '[system]\r\nTrans=0\r\nOnTop=yes\r\nMonitorClip=%s\r\n' "$1" >"$tmp/app/config.ini"; }

median() { sort -n | awk '{a[NR]=$1} END {print (NR%2 ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2)}'; }

# Start-up: the title bar's green at a point clear of its text. A bare Qt window is measured in
# turn with the program, as the floor that this machine gives at the moment; both on the X11
# platform, which the program chooses where an X server is offered. The memory figure is the
# peak at the first paint, before the shop box's web view is made.
config no
: >"$tmp/startup"
: >"$tmp/bare"
for _ in $(seq "$runs"); do
  "$tmp/paintwatch" 1740 941 008000 0 "$tmp/app/quarvel" >>"$tmp/startup"
  "$tmp/paintwatch" 1740 941 008000 0 "$tmp/bare_window" -platform xcb >>"$tmp/bare"
done
report() {  # name, file
  echo "$1 start-up to first paint: median $(cut -d' ' -f1 "$2" | median) ms over $runs runs" \
    "(min $(cut -d' ' -f1 "$2" | sort -n | head -1), max $(cut -d' ' -f1 "$2" | sort -n | tail -1));" \
    "peak resident memory: median $(cut -d' ' -f2 "$2" | median | awk '{printf "%.1f", $1 / 1000}') MB"
}
report Quarvel "$tmp/startup"
report "bare Qt window" "$tmp/bare"
[ "$only" = startup ] && exit 0
# The peak before any HTML view: the same program without its web module never loads the engine.
mkdir -p "$tmp/noweb"
cp "$tmp/app/quarvel" "$tmp/app/config.ini" "$tmp/noweb/"
: >"$tmp/noweb.txt"
for _ in $(seq 5); do "$tmp/paintwatch" 1740 941 008000 1500 "$tmp/noweb/quarvel" >>"$tmp/noweb.txt" 2>/dev/null; done
echo "peak resident memory without HTML views (no web module): median $(cut -d' ' -f2 "$tmp/noweb.txt" | median | awk '{printf "%.1f", $1 / 1000}') MB"

# The shop box: its page drawn (the stand-in's blue inside the box at the bottom centre).
box_runs=$(( runs < 10 ? runs : 10 ))
: >"$tmp/box"
for _ in $(seq "$box_runs"); do
  "$tmp/paintwatch" $((843 + 20)) $((978 + 55)) 3366ff 0 "$tmp/app/quarvel" >>"$tmp/box"
done
echo "start-up to the shop box's page drawn: median $(cut -d' ' -f1 "$tmp/box" | median) ms over $box_runs runs" \
  "(min $(cut -d' ' -f1 "$tmp/box" | sort -n | head -1), max $(cut -d' ' -f1 "$tmp/box" | sort -n | tail -1))"

tree() {  # the process and its descendants
  local p=$1
  echo "$p"
  for c in $(pgrep -P "$p"); do tree "$c"; done
}
pss_mb() {  # proportional set size of a process tree, MB
  local total=0
  for p in $(tree "$1"); do
    total=$((total + $(awk '/^Pss:/ {print $2}' "/proc/$p/smaps_rollup" 2>/dev/null || echo 0)))
  done
  awk -v k="$total" 'BEGIN {printf "%.1f", k / 1024}'
}
# Memory with the box showing, for the engine's settings (the program's own default first).
for flags in default "" "--disable-gpu" "--renderer-process-limit=1" "--disable-gpu --renderer-process-limit=1" \
  "--disable-gpu --single-process"; do
  if [ "$flags" = default ]; then
    "$tmp/app/quarvel" 2>/dev/null &
  else
    QTWEBENGINE_CHROMIUM_FLAGS="$flags" "$tmp/app/quarvel" 2>/dev/null &
  fi
  pid=$!
  sleep 8
  echo "memory with the box showing, engine flags '${flags}': $(pss_mb "$pid") MB in $(tree "$pid" | wc -l) processes" \
    "(program alone $(awk '/^Pss:/ {printf "%.1f", $2 / 1024}' "/proc/$pid/smaps_rollup") MB)"
  kill "$pid"
  wait "$pid" 2>/dev/null || true
done

# Searches: a slot label and "一起搜".
"$tmp/app/quarvel" 2>/dev/null &
pid=$!
sleep 6  # past the shop box's coming up, which loads the web engine
"$tmp/clicker" $((1490 + 157)) $((936 + 65)) "$tmp/browser.log" 1 40 >"$tmp/slot"
"$tmp/clicker" $((1490 + 362)) $((936 + 65)) "$tmp/browser.log" 3 40 >"$tmp/all"
echo "slot label press to browser started: median $(median <"$tmp/slot") ms over 40 presses (max $(sort -n "$tmp/slot" | tail -1))"
echo "一起搜 press to three browsers started: median $(median <"$tmp/all") ms over 40 presses (max $(sort -n "$tmp/all" | tail -1))"

# The same press with 1000 distinct terms in the history list: recording a term must not cost
# more as the history grows (target: within 1.2 times the figure above). The terms are typed
# into the search box (at 200,39) and searched with slot 2.
for i in $(seq 1000); do
  xdotool mousemove $((1490 + 200)) $((936 + 39)) click 1 key ctrl+a
  xdotool type --delay 1 "term$i"
  xdotool mousemove $((1490 + 157)) $((936 + 65)) click 1
done
lines=$(wc -l <"$tmp/browser.log")
for _ in $(seq 100); do
  [ "$lines" -ge $((40 + 120 + 1000)) ] && break
  sleep 0.2
  lines=$(wc -l <"$tmp/browser.log")
done
"$tmp/clicker" $((1490 + 157)) $((936 + 65)) "$tmp/browser.log" 1 40 >"$tmp/slot1000"
echo "slot label press to browser started with $((lines - 160)) terms searched into the history list:" \
  "median $(median <"$tmp/slot1000") ms over 40 presses (max $(sort -n "$tmp/slot1000" | tail -1))"
kill "$pid"
wait "$pid" 2>/dev/null || true

# The global key, with a tray host in the notification area, so that each second press puts the
# window away. The term's selected text is looked for at the start of the search box.
trayer --edge bottom --align right --widthtype pixel --width 120 --height 24 --SetDockType true >/dev/null 2>&1 &
tray=$!
config no
"$tmp/app/quarvel" 2>/dev/null &
pid=$!
sleep 15  # past the start-up tips, one of which stands over the search box
"$tmp/keywatch" $((1490 + 24)) $((936 + 39)) 30 "WWWWWWWWWWWW" >"$tmp/key"
echo "global key press to MainWindow drawn with the selected term: median $(median <"$tmp/key") ms" \
  "over 30 presses (max $(sort -n "$tmp/key" | tail -1))"
kill "$pid" "$tray"
wait "$pid" "$tray" 2>/dev/null || true

# Idle with clipboard watching on (and the global key taken: its grab wakes nobody).
config yes
"$tmp/app/quarvel" 2>/dev/null &
pid=$!
sleep 15  # past the start-up tips
ticks() { for p in $(tree "$pid"); do awk '{print $14 + $15}' "/proc/$p/stat"; done | awk '{s += $1} END {print s}'; }
switches() {
  for p in $(tree "$pid"); do cat /proc/"$p"/task/*/status; done | awk '/^(non)?voluntary_ctxt_switches/ {s += $2} END {print s}'
}
t0=$(ticks); s0=$(switches)
sleep 60
t1=$(ticks); s1=$(switches)
hz=$(getconf CLK_TCK)
awk -v t=$((t1 - t0)) -v hz="$hz" -v s=$((s1 - s0)) 'BEGIN {
  printf "idle, watching the clipboard, shop box showing: %.3f %% of one core, %.1f wake-ups per second over 60 s (program and helpers)\n", 100 * t / hz / 60, s / 60 }'
kill "$pid"

# The notice's cycle: the first comes 5 to 10 s after start. Pings to MainWindow from 4 to 26 s
# after it appeared; each figure is the longest a ping waited for the event loop. The program runs
# without its web module here: the engine's start, at the same time, would hide the cycle's cost.
config no
mkdir -p "$tmp/notice"
cp "$tmp/app/quarvel" "$tmp/app/config.ini" "$tmp/notice/"
notice_server() {  # answer | silent | huge; notes when the fetch came in $tmp/notice_at
  /usr/bin/python3 - "$1" "$notice_port" "$tmp/notice_at" <<'PY' &
import socket, sys, time
mode, port, noted = sys.argv[1], int(sys.argv[2]), sys.argv[3]
s = socket.socket()
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("127.0.0.1", port))
s.listen(8)
page = ("[联机信息开始][广告文本开始]bench[广告文本结束][检索词预设开始]x[检索词预设结束][联机信息结束]").encode("gbk")
if mode == "huge":
    page = ("[联机信息开始][广告文本开始]" + "广告文本\r\n" * (3 * 1024 * 1024 // 10) + "[广告文本结束][检索词预设开始]"
            + "热门 " * 100000 + "[检索词预设结束][联机信息结束]").encode("gbk")
deadline = time.time() + 40
while time.time() < deadline:
    s.settimeout(1)
    try:
        c, _ = s.accept()
    except socket.timeout:
        continue
    with open(noted, "a") as f:
        f.write("%.3f\n" % time.monotonic())
    if mode in ("answer", "huge"):
        c.recv(65536)
        c.sendall(b"HTTP/1.0 200 OK\r\nContent-Length: %d\r\n\r\n" % len(page) + page)
        c.close()
    # silent: the connection stays open and nothing is ever said
PY
}
notice_case() {  # name, server mode or "none"
  local server=""
  : >"$tmp/notice_at"
  if [ "$2" != none ]; then
    notice_server "$2"
    server=$!
    sleep 0.5
  fi
  "$tmp/notice/quarvel" 2>/dev/null &
  local pid=$!
  local figure
  figure=$("$tmp/pingwatch" "Quarvel v2.16" 4000 26000 "$tmp/pings")
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  [ -n "$server" ] && { kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; }
  # Around the cycle: pings sent from the fetch's arrival at the server to 12 s later.
  local around=n/a
  [ -s "$tmp/notice_at" ] && around=$(awk -v at="$(head -1 "$tmp/notice_at")" \
    '$1 >= at && $1 <= at + 12 && $2 > m {m = $2} END {printf "%.1f ms", m}' "$tmp/pings")
  echo "notice cycle, server $1: longest wait of the interface $(cut -d' ' -f1 <<<"$figure") ms" \
    "from $(cut -d' ' -f3 <<<"$figure") s after start ($(cut -d' ' -f2 <<<"$figure") pings answered from 4 to 26 s);" \
    "around the cycle $around"
}
notice_case "answering at once" answer
notice_case "refusing the connection" none
notice_case "never answering" silent
notice_case "answering with a notice of 3 MB" huge
