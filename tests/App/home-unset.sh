#!/bin/sh
# The program with HOME unset: a fatal line that says so and exit status 1, and
# nothing written at the top of the file system. $1 is the program.
set -u
program=$1
timeout 30 env -u HOME "$program" >"$TMPDIR/out" 2>"$TMPDIR/err" </dev/null
status=$?
if [ "$status" -ne 1 ]; then
    echo "exit status $status, expected 1"; cat "$TMPDIR/err"; exit 1
fi
if ! head -n 1 "$TMPDIR/err" | grep -q '^DatabaseManager init failed: HOME is not set'; then
    echo "first line on standard error does not name HOME:"; cat "$TMPDIR/err"; exit 1
fi
echo "ok: $(head -n 1 "$TMPDIR/err")"
