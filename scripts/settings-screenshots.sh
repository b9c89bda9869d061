#!/usr/bin/env bash
# Takes a screenshot of the settings window in each main state under Xvfb with openbox:
# the general tab (idle, hot key not held), the index tab (idle, indexing with progress,
# error, each also scrolled to the end of its form) and the bookmark tab.
# Usage: scripts/settings-screenshots.sh [BUILD_DIR] [OUT_DIR] [DISPLAY_NUMBER]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build/dev}
out=${2:-$here/build/screenshots/settings}
display=:${3:-57}
mkdir -p "$out"
cmake --build "$build" -j6 --target tst_SettingsWindowLook >/dev/null

Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
wm=
driver=
cleanup() {
    [[ -n $driver ]] && kill "$driver" 2>/dev/null || true
    [[ -n $wm ]] && kill "$wm" 2>/dev/null || true
    kill "$xvfb" 2>/dev/null || true
}
trap cleanup EXIT
export DISPLAY=$display
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
openbox >/dev/null 2>&1 &
wm=$!
sleep 0.5

# The driver stops at each state with "READY <name>" and goes on after a line.
coproc DRIVER { ZS_SCREENSHOT_PAUSE=1 QT_QPA_PLATFORM=xcb \
    "$here/tests/run-isolated.sh" env QT_QPA_PLATFORM=xcb \
    "$build/tests/tst_SettingsWindowLook" eachStateHasRoomForItsTexts 2>&1; }
driver=$DRIVER_PID
while IFS= read -r line <&"${DRIVER[0]}"; do
    case $line in
    READY\ *)
        name=${line#READY }
        sleep 0.3 # let the X server finish drawing before the picture
        import -window root "$out/$name.png"
        echo "$out/$name.png"
        echo >&"${DRIVER[1]}"
        ;;
    FAIL*|*Totals*) echo "$line" ;;
    esac
done
wait "$driver" 2>/dev/null || true
driver=
