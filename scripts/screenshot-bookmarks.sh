#!/usr/bin/env bash
# Screenshots of the bookmark sidebar, its two sheets and the settings tab under Xvfb
# with openbox. Usage: scripts/screenshot-bookmarks.sh [build folder] [output folder]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build/dev}
out=${2:-$here/build/screens}
display=${ZS_SCREEN_DISPLAY:-:57}
mkdir -p "$out"
cmake --build "$build" -j6 --target bookmark_screens >/dev/null

Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp &
xvfb=$!
wm=
scratch=$(mktemp -d)
trap 'kill $wm $xvfb 2>/dev/null || true; rm -rf "$scratch"' EXIT
# Sample data only: nothing of the real user's is read or written.
export HOME=$scratch XDG_DATA_HOME=$scratch/data XDG_CONFIG_HOME=$scratch/config TMPDIR=$scratch
export DISPLAY=$display
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
openbox &
wm=$!
sleep 0.5

for state in sidebar add rename settings settings-chosen; do
    fifo=$scratch/ready-$state
    mkfifo "$fifo"
    QT_QPA_PLATFORM=xcb "$build/tests/bookmark_screens" "$state" >"$fifo" &
    app=$!
    read -r _ <"$fifo"
    import -window root "$out/bookmarks-$state.png"
    kill "$app" 2>/dev/null || true
    wait "$app" 2>/dev/null || true
    rm -f "$fifo"
    echo "$out/bookmarks-$state.png"
done
