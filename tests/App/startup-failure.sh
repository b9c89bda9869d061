#!/bin/sh
# The program over an index that cannot be opened: the fatal line on standard error
# and exit status 1, without a window or a hang. $1 is the program.
set -u
program=$1
printf 'not a folder' > "$TMPDIR/blocker"
export XDG_DATA_HOME="$TMPDIR/blocker"
timeout 30 "$program" >"$TMPDIR/out" 2>"$TMPDIR/err" </dev/null
status=$?
if [ "$status" -ne 1 ]; then
    echo "exit status $status, expected 1"; cat "$TMPDIR/err"; exit 1
fi
if ! head -n 1 "$TMPDIR/err" | grep -q '^DatabaseManager init failed: .'; then
    echo "first line on standard error is not the fatal line:"; cat "$TMPDIR/err"; exit 1
fi
echo "ok: $(head -n 1 "$TMPDIR/err")"
