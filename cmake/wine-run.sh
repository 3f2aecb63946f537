#!/bin/sh
# Runs a Windows program under Wine for CTest and GoogleTest's test listing. Wine starts its own
# background processes (services, the desktop process) from the first program that needs them;
# they inherit that program's output and outlive it, and CTest would wait for them to close it.
# The program's output therefore goes through a file, and only the program itself is waited for.
out=$(mktemp) || exit 1
wine "$@" >"$out" 2>&1 </dev/null
status=$?
cat "$out"
rm -f "$out"
[ "$status" -eq 0 ] || echo "wine-run: $1 ended with status $status" >&2
exit $status
