#!/usr/bin/env bash
# Builds Quarvel and runs every test headless: once as built, once under AddressSanitizer and
# UndefinedBehaviorSanitizer, and the logic tests (where worker threads meet the user-interface
# thread) under ThreadSanitizer, then each fuzz target for a short while (clang, in build/fuzz),
# then the Windows build's tests under Wine.
# Screenshots of the real windows land in build/*/test-artifacts.
#
# While one suite's tests run, the builds of the next suites go on at idle priority (their logs
# in build/*.log): they take only the processor time that the tests leave, so the tests' timing
# stays their own.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh test

# The test builds' outside addresses point at servers that the tests start on loopback.
test_addresses=(-DQUARVEL_SHOP_SCRIPT_URL=http://127.0.0.1:19000/inf.js
                -DQUARVEL_NOTICE_URL=http://127.0.0.1:19100/notice.html
                -DQUARVEL_MINIWEB_URL=http://127.0.0.1:19100/miniweb.html)
# The test build mails feedback to an aiosmtpd server that the tests start on loopback (ports
# 19200-19299 are the mail tests'), and trusts the certificate that server makes for STARTTLS. The
# test account's password is made up afresh for each build folder; nothing real is in it.
test_settings=(-DQUARVEL_SMTP_SERVER=127.0.0.1 -DQUARVEL_SMTP_PORT=19201 -DQUARVEL_SMTP_LOGIN=quarvel-test
               -DQUARVEL_SMTP_SENDER=quarvel-test@127.0.0.1 -DQUARVEL_FEEDBACK_RECIPIENT=feedback@127.0.0.1)

# The Windows build fetches its pages from loopback too, and mails to an aiosmtpd server on loopback
# by the name localhost (ports 19500-19599 are the Windows tests'), whose certificate its tests
# trust in their Wine prefix.
windows_test_settings=(-DQUARVEL_NOTICE_URL=http://127.0.0.1:19520/notice.html
                       -DQUARVEL_MINIWEB_URL=http://127.0.0.1:19520/miniweb.html
                       -DQUARVEL_SMTP_SERVER=localhost -DQUARVEL_SMTP_PORT=19521 -DQUARVEL_SMTP_LOGIN=quarvel-test
                       -DQUARVEL_SMTP_SENDER=quarvel-test@localhost -DQUARVEL_FEEDBACK_RECIPIENT=feedback@localhost)

build_suite() {  # folder, optimisation flags, more CMake options
  local dir=$1 flags=$2
  shift 2
  mkdir -p "$dir"
  [ -s "$dir/smtp-test-password" ] || od -An -tx1 -N12 /dev/urandom | tr -d ' \n' >"$dir/smtp-test-password"
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$flags" \
    "${test_addresses[@]}" "${test_settings[@]}" \
    -DQUARVEL_SMTP_PASSWORD="$(cat "$dir/smtp-test-password")" \
    -DQUARVEL_SMTP_CA_FILE="$PWD/$dir/smtp-test/cert.pem" "$@" >/dev/null
  cmake --build "$dir"
}
run_suite() {  # folder, more ctest options
  local dir=$1
  shift
  (cd "$dir" && ctest --output-on-failure --timeout 600 "$@")
}
# Runs a command (a function too) at idle priority in the background, its output in LOG.
background() {  # log, command...
  local log=$1
  shift
  (
    chrt --idle -p 0 "$BASHPID" 2>/dev/null || renice -n 19 -p "$BASHPID" >/dev/null 2>&1 || true
    "$@"
  ) >"$log" 2>&1 &
}
trap 'kill $(jobs -p) 2>/dev/null || true' EXIT
finish() {  # pid, log, what
  if ! wait "$1"; then
    tail -n 60 "$2"
    echo "$3 failed (log: $2)"
    exit 1
  fi
}
# Line tables are enough for the sanitizers' reports and take half the compile time of full
# debug information; -O1 is what the sanitizers are tuned for.
plain_flags="-O2 -g1 -DNDEBUG"
sanitizer_flags="-O1 -g1 -DNDEBUG"

echo "== build"
build_suite build/test "$plain_flags"
background build/sanitize.log build_suite build/sanitize "$sanitizer_flags" -DQUARVEL_SANITIZE=ON
sanitize_build=$!

echo "== tests"
run_suite build/test
finish "$sanitize_build" build/sanitize.log "the sanitizer build"

later_builds() {
  build_suite build/tsan "$sanitizer_flags" -DQUARVEL_TSAN=ON -DQUARVEL_QT_HOST=OFF
  bash tests/fuzz/run.sh --build
  mkdir -p build/windows
  [ -s build/windows/smtp-test-password ] ||
    od -An -tx1 -N12 /dev/urandom | tr -d ' \n' >build/windows/smtp-test-password
  bash scripts/build-windows.sh build/windows "${windows_test_settings[@]}" \
    -DQUARVEL_SMTP_PASSWORD="$(cat build/windows/smtp-test-password)"
}
background build/later.log later_builds
later=$!

echo "== tests under AddressSanitizer and UndefinedBehaviorSanitizer"
# Qt WebEngine frees some of its own objects with a sized delete of another size; that is not
# ours to mend, so the real program runs with that one check off (the logic tests keep it).
# The tests labelled long-wait mostly wait out the program's own time bounds; they ran above.
ASAN_OPTIONS=detect_leaks=0:new_delete_type_mismatch=0 UBSAN_OPTIONS=print_stacktrace=1 run_suite build/sanitize \
  -LE long-wait
finish "$later" build/later.log "the ThreadSanitizer, fuzz and Windows builds"

windows_tests() {
  # One fresh Wine prefix for the run, its server kept running from test to test.
  export WINEPREFIX="$PWD/build/windows/wine" WINEDEBUG=-all LANG=zh_CN.UTF-8
  rm -rf "$WINEPREFIX"
  mkdir -p "$WINEPREFIX"
  # The prefix is made whole (its services end once it is ready) before the server is kept.
  wineboot --init >/dev/null 2>&1
  wineserver -w
  wineserver -p
  # The host's window tests make their windows on an X server of their own (without one they
  # would skip); the e2e tests start their own desktops.
  exec 3< <(exec Xvfb -displayfd 1 -screen 0 1920x1080x24 -nolisten tcp 2>/dev/null)
  windows_xvfb=$!
  trap 'wineserver -k 2>/dev/null || true; kill "$windows_xvfb" 2>/dev/null || true' EXIT
  read -r -u 3 display
  export DISPLAY=":$display"
  run_suite build/windows
}
echo "== logic tests under ThreadSanitizer"
TSAN_OPTIONS=halt_on_error=1 run_suite build/tsan
echo "== fuzz targets, 20 s each"
bash tests/fuzz/run.sh 20
echo "== the Windows build (mingw-w64): its logic tests and quarvel.exe under Wine"
(windows_tests)
