#!/bin/sh
# The program over a data folder it cannot write: one line on standard error that names
# the folder and what to do, and exit status 1. $1 is the program. As the superuser,
# whom file modes do not bind, the program runs as "nobody" through setpriv.
set -u
program=$1
dir="$TMPDIR/readonly"
data="$dir/data/Zentrova Search"
mkdir -p "$dir/home" "$data" "$dir/runtime"
chmod 700 "$dir/runtime"
run=""
if [ "$(id -u)" -eq 0 ]; then
    if ! command -v setpriv >/dev/null 2>&1; then
        echo "setpriv (util-linux) is needed to run this as another user"; exit 1
    fi
    chown -R 65534:65534 "$dir"
    chmod 711 "$TMPDIR"
    run="setpriv --reuid=65534 --regid=65534 --clear-groups"
fi
chmod 555 "$data"
HOME="$dir/home" XDG_DATA_HOME="$dir/data" XDG_CONFIG_HOME="$dir/home/.config" \
    XDG_RUNTIME_DIR="$dir/runtime" timeout 30 $run "$program" >"$TMPDIR/out" 2>"$TMPDIR/err" </dev/null
status=$?
chmod 755 "$data"
if [ "$status" -ne 1 ]; then
    echo "exit status $status, expected 1"; cat "$TMPDIR/err"; exit 1
fi
if [ "$(wc -l <"$TMPDIR/err")" -ne 1 ]; then
    echo "expected one line on standard error:"; cat "$TMPDIR/err"; exit 1
fi
if ! grep -q "^DatabaseManager init failed: the data folder $data cannot be written .*XDG_DATA_HOME" "$TMPDIR/err"; then
    echo "the line does not name the folder and what to do:"; cat "$TMPDIR/err"; exit 1
fi
echo "ok: $(cat "$TMPDIR/err")"
