#!/usr/bin/env bash
# Screenshots of the real program under Xvfb with openbox and a tray host (trayer), over
# names that hold underscores, Chinese and emoji: the results, the filter panel at the
# default size and at the smallest, the rename sheet, an alert, and the settings' three
# tabs. One run per screen, scale, language and desktop theme.
# Usage: look.sh PROGRAM OUT [WIDTHxHEIGHT] [SCALE] [LANG] [light|dark] [DISPLAY_NUMBER]
set -u
program=$1 out=$2 geom=${3:-1280x800} scale=${4:-1} lang=${5:-zh_CN.UTF-8} theme=${6:-light}
num=${7:-73}
mkdir -p "$out"
out=$(cd "$out" && pwd)
home="$out/home"
rm -rf "$home" && mkdir -p "$home/工作_资料/sub_dir_测试" "$home/Projects" "$out/runtime"
chmod 700 "$out/runtime"
for n in a_b_c_批量_é.txt offline_批量_报告.docx 项目_计划_2026.xlsx report_final_v2.pdf \
    😀_emoji_笔记.md; do
    echo x >"$home/工作_资料/sub_dir_测试/$n"
done
for i in $(seq 1 30); do echo >"$home/Projects/report_draft_$i.md"; done
export DISPLAY=":$num" HOME="$home" XDG_DATA_HOME="$home/.local/share"
export XDG_CONFIG_HOME="$home/.config" XDG_RUNTIME_DIR="$out/runtime"
export QT_SCALE_FACTOR="$scale" LANG="$lang" LC_ALL="$lang" QT_QPA_PLATFORMTHEME=gtk3
if [[ $theme == dark ]]; then export GTK_THEME=Adwaita:dark; else export GTK_THEME=Adwaita; fi
Xvfb ":$num" -screen 0 "${geom}x24" -nolisten tcp >/dev/null 2>&1 &
pids=($!)
trap 'kill "${pids[@]}" 2>/dev/null' EXIT
for _ in $(seq 50); do [[ -e /tmp/.X11-unix/X$num ]] && break; sleep 0.1; done
openbox >/dev/null 2>&1 &
pids+=($!)
trayer --edge top --align right --widthtype pixel --width $((60 * scale)) \
    --height $((24 * scale)) --transparent false >/dev/null 2>&1 &
pids+=($!)
sleep 1
dbus-run-session -- "$program" >"$out/program.log" 2>&1 &
pids+=($!)
sleep 5
shot() { sleep "${2:-0.8}"; import -window root "$out/$1.png"; echo "$out/$1.png"; }

xdotool key ctrl+alt+space
sleep 1
xdotool type --delay 80 _
sleep 1
win=$(xdotool getactivewindow)
eval "$(xdotool getwindowgeometry --shell "$win")"
echo "panel at $X,$Y ${WIDTH}x$HEIGHT" >>"$out/program.log"
# Places in the bar, from the window's top left: the documents chip, the filter button
# and the settings button.
xdotool mousemove --window "$win" $((196 * scale)) $((88 * scale)) click 1
shot 1-results 1.5
filters() { xdotool mousemove --window "$win" $((WIDTH - 40 * scale)) $((86 * scale)) click 1; }
filters
shot 2-filters-680x520 1
xdotool windowsize "$win" $((600 * scale)) $((380 * scale))
eval "$(xdotool getwindowgeometry --shell "$win")"
shot 3-filters-600x380 1
xdotool windowsize "$win" $((680 * scale)) $((520 * scale))
eval "$(xdotool getwindowgeometry --shell "$win")"
sleep 0.5
filters
sleep 0.6
# The first row's menu, then its rename entry (the second from the end).
xdotool mousemove --window "$win" $((200 * scale)) $((160 * scale)) click 3
sleep 0.5
xdotool key Up Up Return
shot 4-rename-sheet 1
xdotool key ctrl+a
xdotool type --delay 60 "bad/name"
xdotool key ctrl+Return
shot 5-alert 1
xdotool key Return
sleep 0.5
xdotool mousemove --window "$win" $((WIDTH - 26 * scale)) $((32 * scale)) click 1
shot 6-settings-general 1.5
xdotool key ctrl+Tab
shot 7-settings-index 1
xdotool key ctrl+Tab
shot 8-settings-bookmarks 1
