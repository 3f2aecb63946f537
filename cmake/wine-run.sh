#!/bin/sh
# Runs a Windows program under Wine for CTest and GoogleTest's test listing. Wine starts its own
# background processes (services, the desktop process) from the first program that needs them;
# they inherit that program's output and outlive it, and CTest would wait for them to close it.
# The program's output therefore goes through a file, and only the program itself is waited for.
#
# Now and then Wine fails to start a program at all: status 1 within some milliseconds, and not
# a byte of output from the program or from Wine. Such a start is tried once more (a test
# program always prints something, so a run that failed in the program is never repeated).
out=$(mktemp) || exit 1
for attempt in 1 2; do
  wine "$@" >"$out" 2>&1 </dev/null
  status=$?
  [ "$status" -ne 0 ] && [ ! -s "$out" ] && [ "$attempt" -eq 1 ] || break
  echo "wine-run: $1 did not start (status $status, no output); trying once more" >&2
done
cat "$out"
rm -f "$out"
[ "$status" -eq 0 ] || echo "wine-run: $1 ended with status $status" >&2
exit $status
