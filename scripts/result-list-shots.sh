#!/usr/bin/env bash
# Screenshots of the result list under a real X server with a window manager:
# the list with results, a selection, the context menu, the rename sheet and the
# preview window. Usage: scripts/result-list-shots.sh BUILD_DIR OUT_DIR [DISPLAY_NUMBER]
set -eu
build=${1:?build folder}
out=${2:?output folder}
num=${3:-62}
shots="$build/bench/ui/zentrova-list-shots"
mkdir -p "$out"
export DISPLAY=":$num"
Xvfb "$DISPLAY" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill "$wm" "$xvfb" 2>/dev/null || true' EXIT
sleep 1
openbox >/dev/null 2>&1 &
wm=$!
sleep 1
export QT_QPA_PLATFORM=xcb
# The formats of a Chinese desktop (Qt reads the locale from the environment).
export LANG=zh_CN.UTF-8
for state in results selection menu rename preview preview-text preview-folder sorted; do
    "$shots" "$state" 4 &
    app=$!
    sleep 2.5
    import -window root "$out/result-list-$state.png"
    wait "$app" || true
done
