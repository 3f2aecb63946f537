#!/usr/bin/env bash
# Builds Quarvel and runs every test headless: once as built, once under AddressSanitizer and
# UndefinedBehaviorSanitizer, and the logic tests (where worker threads meet the user-interface
# thread) under ThreadSanitizer, then each fuzz target for a short while (clang, in build/fuzz).
# Screenshots of the real windows land in build/*/test-artifacts.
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

run_suite() {
  local dir=$1
  shift
  mkdir -p "$dir"
  [ -s "$dir/smtp-test-password" ] || od -An -tx1 -N12 /dev/urandom | tr -d ' \n' >"$dir/smtp-test-password"
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${test_addresses[@]}" "${test_settings[@]}" \
    -DQUARVEL_SMTP_PASSWORD="$(cat "$dir/smtp-test-password")" \
    -DQUARVEL_SMTP_CA_FILE="$PWD/$dir/smtp-test/cert.pem" "$@" >/dev/null
  cmake --build "$dir"
  (cd "$dir" && ctest --output-on-failure --timeout 600)
}

echo "== tests"
run_suite build/test
echo "== tests under AddressSanitizer and UndefinedBehaviorSanitizer"
# Qt WebEngine frees some of its own objects with a sized delete of another size; that is not
# ours to mend, so the real program runs with that one check off (the logic tests keep it).
ASAN_OPTIONS=detect_leaks=0:new_delete_type_mismatch=0 UBSAN_OPTIONS=print_stacktrace=1 \
  run_suite build/sanitize -DQUARVEL_SANITIZE=ON
echo "== logic tests under ThreadSanitizer"
TSAN_OPTIONS=halt_on_error=1 run_suite build/tsan -DQUARVEL_TSAN=ON -DQUARVEL_QT_HOST=OFF
echo "== fuzz targets, 20 s each"
bash tests/fuzz/run.sh 20
echo "== Windows build (mingw-w64), its logic tests and quarvel.exe under Wine"
(
  # One fresh Wine prefix for the run, its server kept running from test to test.
  export WINEPREFIX="$PWD/build/windows/wine" WINEDEBUG=-all LANG=zh_CN.UTF-8
  rm -rf "$WINEPREFIX"
  mkdir -p "$WINEPREFIX"
  wineserver -p
  wineboot --init >/dev/null 2>&1
  trap 'wineserver -k 2>/dev/null || true' EXIT
  bash scripts/build-windows.sh build/windows
  cd build/windows && ctest --output-on-failure --timeout 600
)
