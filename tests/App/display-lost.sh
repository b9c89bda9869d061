#!/usr/bin/env bash
# The program while it indexes, when its X server goes away (as at a logout where the
# display ends first): it must end on its own, with no sanitizer report, and leave an
# index that SQLite finds sound. $1 is the program, $2 a folder outside /tmp (the
# default exclusions leave /tmp out). Exit status 77 (skipped) without Xvfb, unless CI
# is set.
set -u
program=$1 out=$2
for tool in Xvfb sqlite3; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        if [ -n "${CI+set}" ]; then echo "FAIL: $tool is not installed"; exit 1; fi
        echo "SKIP: $tool is not installed"; exit 77
    fi
done
rm -rf "$out"
mkdir -p "$out/home" "$out/runtime"
chmod 700 "$out/runtime"
out=$(cd "$out" && pwd)
export HOME="$out/home" XDG_DATA_HOME="$out/home/.local/share" XDG_CONFIG_HOME="$out/home/.config"
export XDG_CACHE_HOME="$out/home/.cache" XDG_RUNTIME_DIR="$out/runtime" QT_QPA_PLATFORM=xcb
unset XDG_STATE_HOME SESSION_MANAGER DBUS_SESSION_BUS_ADDRESS
db="$XDG_DATA_HOME/Zentrova Search/index.sqlite"
# Enough names that the first build still runs when the display goes.
for d in $(seq 200); do
    mkdir -p "$HOME/tree/d$d"
    (cd "$HOME/tree/d$d" && touch $(seq -f "f%g.txt" 400))
done

xvfb=""
app=""
cleanup() {
    for pid in $app $xvfb; do kill -9 "$pid" 2>/dev/null; done
}
trap cleanup EXIT
mkfifo "$out/display"
Xvfb -displayfd 5 -screen 0 800x600x24 -nolisten tcp 5>"$out/display" >"$out/xvfb.log" 2>&1 &
xvfb=$!
# -displayfd writes the number once the server listens; the read ends with that line,
# or with nothing when Xvfb ends first.
read -r number <"$out/display"
[ -n "$number" ] || { echo "FAIL: Xvfb did not start"; cat "$out/xvfb.log"; exit 1; }
export DISPLAY=":$number"

# ASan's own exit code tells a report from the 1 that a lost display gives.
ASAN_OPTIONS="detect_leaks=0:exitcode=66" UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:exitcode=66" \
    "$program" >"$out/program.log" 2>&1 &
app=$!
rows() { sqlite3 -readonly "file:$db?mode=ro" "SELECT count(*) FROM files" 2>/dev/null; }
# The display goes while the index is being built: the build writes a file of its own
# beside the index and brings it in at the end. The index file alone is no sign of that:
# the program writes its schema before it has set up its tray and started the walk. A
# build that ended between two looks shows as rows in the index.
building() { [ -e "$db.rebuild" ]; }
started() { building || (($(rows || echo 0) > 0)); }
end=$((SECONDS + 30))
until started; do
    kill -0 "$app" 2>/dev/null || break
    ((SECONDS < end)) || break
    sleep 0.1
done
started || { echo "FAIL: the index was never built"; cat "$out/program.log"; exit 1; }
if building; then echo "the display goes while the index is built"; else echo "the display goes after the build"; fi
kill -9 "$xvfb"
wait "$xvfb" 2>/dev/null
xvfb=""
# A program that is still there after the bound hangs: say where its threads are before
# it is killed, so that a failure on a machine nobody watches can be read afterwards.
end=$((SECONDS + 45))
while kill -0 "$app" 2>/dev/null && ((SECONDS < end)); do sleep 0.1; done
if kill -0 "$app" 2>/dev/null; then
    echo "FAIL: the program did not end within 45 s of losing its display"
    if command -v gdb >/dev/null 2>&1; then
        gdb -batch -p "$app" -ex "thread apply all bt" 2>&1 | grep -E '^(Thread|#)'
    fi
    cat "$out/program.log"
    exit 1
fi
wait "$app"
status=$?
app=""
if grep -Eq "AddressSanitizer|LeakSanitizer|runtime error:|ThreadSanitizer" "$out/program.log"; then
    echo "FAIL: a sanitizer report at the end (status $status):"; cat "$out/program.log"; exit 1
fi
if [ "$status" -ne 0 ] && [ "$status" -ne 1 ]; then
    echo "FAIL: exit status $status, expected 0 or 1:"; cat "$out/program.log"; exit 1
fi
# The orderly shutdown's last step puts the log back into the file; a process that ends
# without it leaves the log full.
if [ -s "$db-wal" ]; then
    echo "FAIL: the index was not shut down (its log holds $(wc -c <"$db-wal") bytes)"; exit 1
fi
check=$(sqlite3 "$db" "PRAGMA quick_check" 2>&1)
if [ "$check" != "ok" ]; then
    echo "FAIL: quick_check says: $check"; exit 1
fi
echo "ok: ended with status $status; $(sqlite3 "$db" 'SELECT count(*) FROM files') rows, quick_check ok"
