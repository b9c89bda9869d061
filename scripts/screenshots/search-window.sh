#!/usr/bin/env bash
# Screenshots of the search window's widgets under Xvfb with openbox, one PNG per
# scene of the gallery (tests/gallery/SearchWindowGallery.cpp).
#
#   scripts/screenshots/search-window.sh BUILD_DIR OUT_DIR [DISPLAY_NUMBER]
#
# BUILD_DIR holds a build with the gallery (target search-window-gallery). Every process
# started here is stopped by its own id before the script ends.
set -euo pipefail
build=${1:?build folder}
out=${2:?output folder}
display=:${3:-41}
gallery="$build/tests/search-window-gallery"
[ -x "$gallery" ] || { echo "no gallery at $gallery" >&2; exit 1; }
mkdir -p "$out"

pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; }
trap cleanup EXIT

Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
export DISPLAY=$display
for _ in $(seq 50); do [ -S "/tmp/.X11-unix/X${display#:}" ] && break; sleep 0.1; done
openbox >/dev/null 2>&1 &
pids+=($!)
sleep 1

# A private home so that the gallery never touches the real settings.
home=$(mktemp -d)
export HOME=$home XDG_CONFIG_HOME=$home/config XDG_DATA_HOME=$home/data
export LANG=zh_CN.UTF-8 QT_QPA_PLATFORM=xcb

for scene in bar typing filters statuses start noresult sortmenu; do
    "$gallery" "$scene" &
    app=$!
    sleep 2
    import -window root "$out/$scene.png"
    kill "$app" 2>/dev/null || true
    wait "$app" 2>/dev/null || true
    echo "$out/$scene.png"
done
rm -rf "$home"
