#!/usr/bin/env bash
# Screenshots of the whole search panel of the real program under Xvfb with openbox:
# empty, typing, results, filter panel and sidebar open, and the file-access guide.
# Usage: panel.sh PROGRAM OUT [WIDTHxHEIGHT] [SCALE] [DISPLAY_NUMBER]
# The home folder is a small tree of its own below OUT (not under /tmp, which the
# default configuration leaves out).
set -u
program=$1 out=$2 geom=${3:-1280x800} scale=${4:-1} num=${5:-71}
mkdir -p "$out"
out=$(cd "$out" && pwd)
home="$out/home"
rm -rf "$home" && mkdir -p "$home/文档" "$home/Projects" "$out/runtime" && chmod 700 "$out/runtime"
for n in 报告2026.docx quarterly-report.pdf 会议记录-report.txt photo.jpg; do echo x >"$home/文档/$n"; done
for i in $(seq 1 30); do echo >"$home/Projects/report-$i.md"; done
printf x >"$home/Projects/$(printf 'caf\xe9-report.txt')"
export DISPLAY=":$num" HOME="$home" XDG_DATA_HOME="$home/.local/share" XDG_CONFIG_HOME="$home/.config"
export XDG_RUNTIME_DIR="$out/runtime" QT_SCALE_FACTOR="$scale" LANG=zh_CN.UTF-8
# A sandbox marker makes the access probe report missing access, so the guide shows.
export SNAP=/snap/zentrova-search/1
Xvfb ":$num" -screen 0 "${geom}x24" -nolisten tcp >/dev/null 2>&1 &
pids=($!)
trap 'kill "${pids[@]}" 2>/dev/null' EXIT
for _ in $(seq 50); do [[ -e /tmp/.X11-unix/X$num ]] && break; sleep 0.1; done
openbox >/dev/null 2>&1 &
pids+=($!)
sleep 1
dbus-run-session -- "$program" >"$out/program.log" 2>&1 &
pids+=($!)
sleep 4
xdotool key ctrl+alt+space
sleep 1.5
import -window root "$out/1-guide.png"
xdotool key ctrl+Escape
sleep 0.5
import -window root "$out/2-empty.png"
xdotool type --delay 60 repo
import -window root "$out/3-typing.png"
xdotool type --delay 60 rt
sleep 1.5
import -window root "$out/4-results.png"
# The filter and bookmark buttons, found by their place in the bar (scaled).
win=$(xdotool getactivewindow)
eval "$(xdotool getwindowgeometry --shell "$win")"
xdotool mousemove $((X + WIDTH - 40 * scale)) $((Y + 105 * scale)) click 1
sleep 0.4
xdotool mousemove $((X + WIDTH - 64 * scale)) $((Y + 51 * scale)) click 1
sleep 0.6
import -window root "$out/5-filters-and-sidebar.png"
echo "screenshots in $out"
