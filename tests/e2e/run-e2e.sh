#!/usr/bin/env bash
# The program as a user meets it, under a private X server with a window manager, a
# tray host, a session bus and the accessibility bus: start it, call the panel up with
# the hot key, search, open the first result with Down and Return, hide and show and
# type a new query, see a new file, click the background, hide and show again, open
# the settings from the tray, quit from the tray; then start it again at scale 2 with
# auto-close on: the panel lies on the screen and the preview keeps it. Screenshots of
# each step go to OUT/shots.
#
# Usage: run-e2e.sh PROGRAM BENCH GRAB_PROBE OUT
# Exit status 0 on success, 77 (skipped) when a tool it needs is missing, 1 on failure.
# Where CI is set a missing tool is a failure: a CI machine without an X server must not
# pass the test by skipping it.
set -u
program=$1 bench=$2 probe=$3 out=$4
here=$(cd "$(dirname "$0")" && pwd)
python=/usr/bin/python3

missing() {
    if [ -n "${CI+set}" ]; then
        echo "FAIL: $1 (CI is set, so the test may not be skipped)"
        exit 1
    fi
    echo "SKIP: $1"
    exit 77
}
for tool in Xvfb openbox trayer xdotool import dbus-daemon "$python"; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        missing "$tool is not installed (bash scripts/install-deps.sh --tests installs it)"
    fi
done
if ! "$python" -c 'import pyatspi' 2>/dev/null; then
    missing "python3-pyatspi is not installed"
fi

# The default exclusions leave out /tmp, so the home lives in the build folder.
rm -rf "$out"
mkdir -p "$out/shots" "$out/home" "$out/runtime" "$out/bin"
chmod 700 "$out/runtime"
out=$(cd "$out" && pwd)
# What the program opens goes to a stand-in for the desktop's opener, which records it.
cat >"$out/bin/xdg-open" <<EOF_OPENER
#!/bin/sh
printf '%s\\n' "\$1" >>"$out/opened"
EOF_OPENER
chmod 755 "$out/bin/xdg-open"
export PATH="$out/bin:$PATH"
export HOME="$out/home"
export XDG_DATA_HOME="$HOME/.local/share" XDG_CONFIG_HOME="$HOME/.config"
export XDG_CACHE_HOME="$HOME/.cache" XDG_RUNTIME_DIR="$out/runtime"
unset XDG_STATE_HOME SESSION_MANAGER
export QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_ACCESSIBILITY=1
export NO_AT_BRIDGE=0 LANG=C.UTF-8
db="$XDG_DATA_HOME/Zentrova Search/index.sqlite"

pids=()
cleanup() {
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
        kill "${pids[i]}" 2>/dev/null
    done
    for pid in "${pids[@]}"; do
        for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
        kill -9 "$pid" 2>/dev/null
    done
}
trap cleanup EXIT

step=0
shot() { step=$((step + 1)); import -window root "$out/shots/$(printf %02d "$step")-$1.png" 2>/dev/null; }
fail() {
    echo "FAIL: $*"
    shot failure
    # What the window system holds of ours, to tell a missing window from a wrong check.
    local w
    echo "  input focus on $(xdotool getwindowfocus -f 2>/dev/null) \"$(xdotool getwindowfocus -f getwindowname 2>/dev/null)\", active window \"$(xdotool getactivewindow getwindowname 2>/dev/null)\""
    for w in $(xdotool search --classname zentrova-search 2>/dev/null); do
        echo "  window $w \"$(xdotool getwindowname "$w" 2>/dev/null)\" $(xwininfo -id "$w" 2>/dev/null | grep -o 'Map State: .*') at $(geometry "$w" 2>/dev/null)"
    done
    exit 1
}
# wait_for SECONDS COMMAND...: polls COMMAND every 0.1 s until it succeeds.
wait_for() {
    local bound=$1; shift
    local end=$((SECONDS + bound))
    until "$@" >/dev/null 2>&1; do
        ((SECONDS < end)) || return 1
        sleep 0.1
    done
}
rows() { "$python" -c 'import sqlite3,sys; c=sqlite3.connect("file:"+sys.argv[1]+"?mode=ro",uri=True); print(c.execute(sys.argv[2]).fetchone()[0])' "$db" "$1" 2>/dev/null; }

echo "== tree"
"$bench" gen-tree "$HOME/tree" --entries 20000 --seed 7 >"$out/tree.json" || fail "gen-tree"

echo "== display"
exec 5>"$out/display"
Xvfb -displayfd 5 -screen 0 1280x800x24 -nolisten tcp >"$out/xvfb.log" 2>&1 &
pids+=($!)
wait_for 10 test -s "$out/display" || fail "Xvfb did not start"
export DISPLAY=":$(cat "$out/display")"
exec 5>&-
openbox >"$out/openbox.log" 2>&1 &
pids+=($!)
trayer --edge top --align right --widthtype pixel --width 60 --height 28 --transparent false \
    >"$out/trayer.log" 2>&1 &
pids+=($!)
dbus-daemon --session --nofork --print-address=6 6>"$out/bus" >"$out/dbus.log" 2>&1 &
pids+=($!)
wait_for 10 test -s "$out/bus" || fail "no session bus"
export DBUS_SESSION_BUS_ADDRESS=$(head -n1 "$out/bus")
wait_for 10 xdotool search --class trayer || fail "no tray host"

echo "== 1. start"
"$program" >"$out/program.log" 2>&1 &
app=$!
pids+=($app)
# The tray icon: a small mapped window of ours.
tray_icon() {
    local w width
    for w in $(xdotool search --onlyvisible --classname zentrova-search 2>/dev/null); do
        width=$(xwininfo -id "$w" 2>/dev/null | awk '/^ *Width:/{print $2}')
        if ((${width:-999} <= 64)); then
            echo "$w"
            return 0
        fi
    done
    return 1
}
tray_embedded() { tray_icon; }
wait_for 20 tray_embedded || fail "the tray icon was not embedded"
# Built when the count stops growing for a second and holds most of the tree.
built() {
    local a b
    a=$(rows "SELECT count(*) FROM files") || return 1
    sleep 1
    b=$(rows "SELECT count(*) FROM files") || return 1
    [[ -n "$a" && "$a" == "$b" && "$a" -ge 15000 ]]
}
wait_for 60 built || fail "the index was not built"
echo "indexed $(rows 'SELECT count(*) FROM files') rows"
shot started

echo "== 2. hot key"
# A mapped window of ours with the given title; the tray icon's window, which carries
# the program's name too, is too small to count.
window_titled() {
    local w width
    for w in $(xdotool search --onlyvisible --classname zentrova-search 2>/dev/null); do
        [[ "$(xdotool getwindowname "$w" 2>/dev/null)" == "$1" ]] || continue
        width=$(xwininfo -id "$w" 2>/dev/null | awk '/^ *Width:/{print $2}')
        if ((${width:-0} > 200)); then
            echo "$w"
            return 0
        fi
    done
    return 1
}
# has_focus TITLE: the X input focus is on a mapped window of ours with that title, so
# keys typed now reach it. The window manager's _NET_ACTIVE_WINDOW is no such proof: it
# may still name the panel a while after the panel was hidden.
has_focus() {
    local w
    w=$(window_titled "$1") || return 1
    [[ "$(xdotool getwindowfocus 2>/dev/null)" == "$w" ]]
}
panel_active() { has_focus "Zentrova Search"; }
preview_active() { has_focus "$first"; }
xdotool key --clearmodifiers ctrl+alt+space
wait_for 10 panel_active || fail "the hot key did not bring up the panel"
shot panel

read_panel() { "$python" "$here/atspi-read.py" zentrova-search; }
has_row() {  # has_row NAME: the panel's rows hold NAME and the status bar a count
    local json
    json=$(read_panel) || return 1
    "$python" -c '
import json, sys
d = json.loads(sys.argv[1]); name = sys.argv[2]
ok = any(name in r for r in d["rows"]) and any("结果" in s or "个" in s for s in d["status"])
sys.exit(0 if ok else 1)' "$json" "$1"
}

visible_window() { window_titled "$1" >/dev/null; }
visible_panel() { visible_window "Zentrova Search"; }
hidden_panel() { ! visible_panel; }
field_is() {  # field_is TEXT: the search field holds exactly TEXT
    local json
    json=$(read_panel) || return 1
    "$python" -c 'import json, sys; sys.exit(0 if json.loads(sys.argv[1])["field"] == sys.argv[2] else 1)' \
        "$json" "$1"
}
# The name of the first result row (rows are read while they are laid out, so a row may
# show no text for a moment).
first_row() {
    local name
    for _ in $(seq 50); do
        # A result row reads "name, folder, size, date"; other list items do not.
        name=$(read_panel | "$python" -c 'import json, sys; r = [x.split(", ") for x in json.load(sys.stdin)["rows"]]; r = [x[0] for x in r if len(x) >= 4]; print(r[0] if r else "")')
        if [[ -n "$name" ]]; then
            echo "$name"
            return 0
        fi
        sleep 0.1
    done
    return 1
}
# "x y width height" of a window's client area, and its frame as "left right top bottom".
geometry() { xwininfo -id "$1" | awk '/Absolute upper-left X/{x=$4}/Absolute upper-left Y/{y=$4}/^ *Width/{w=$2}/^ *Height/{h=$2}END{print x, y, w, h}'; }
frame_extents() { xprop -id "$1" _NET_FRAME_EXTENTS | sed -n 's/.*= *//p' | tr -d ','; }
# preview_beside_panel: the preview of $first lies beside the panel, not over it; says
# where both lie otherwise.
preview_beside_panel() {
    local ax aw bx bw
    read -r ax _ aw _ <<<"$(geometry "$(window_titled "Zentrova Search")")"
    read -r bx _ bw _ <<<"$(geometry "$(window_titled "$first")")"
    ((bx >= ax + aw || bx + bw <= ax)) && return 0
    echo "the preview ($bx +$bw) lies over the panel ($ax +$aw)"
    return 1
}

echo "== 3. search"
name=$(rows "SELECT name FROM files WHERE kind = 0 AND name GLOB '[a-zA-Z]*' AND length(name) BETWEEN 8 AND 30 AND name NOT LIKE '%.%.%' ORDER BY id LIMIT 1 OFFSET 500")
[[ -n "$name" ]] || fail "no file name to search for"
echo "searching for $name"
xdotool type --delay 20 "$name"
wait_for 15 has_row "$name" || { read_panel; fail "the panel's rows do not show $name"; }
shot search

echo "== 3a. Down, Return: the first result opens"
first=$(first_row) || fail "no first row to read"
xdotool key Down
shot first-row-selected
xdotool key Return
opened_one() { [[ -s "$out/opened" ]]; }
wait_for 10 opened_one || fail "Down and Return opened nothing"
opened=$(head -n1 "$out/opened")
echo "opened $opened"
[[ "$(basename "$opened")" == "$first" && -e "$opened" ]] || fail "Return opened '$opened', not the first row '$first'"
visible_panel || fail "opening a file hid the panel"

echo "== 3b. Space previews beside the panel, Esc comes back"
xdotool key space
wait_for 10 visible_window "$first" || fail "Space in the list showed no preview of $first"
wait_for 10 preview_active || fail "the preview did not take the focus"
window_titled "Zentrova Search" >/dev/null || fail "no panel window"
preview_beside_panel || fail "the preview is not beside the panel"
shot preview-beside-panel
xdotool key Escape
wait_for 10 panel_active || fail "Esc in the preview did not give the focus back to the panel"

echo "== 3c. hide, show, type: only the new text"
# The first Esc forgets the preview, the second hides the panel.
xdotool key Escape Escape
wait_for 10 hidden_panel || fail "Esc in the list did not hide the panel"
xdotool key --clearmodifiers ctrl+alt+space
wait_for 10 panel_active || fail "the hot key did not bring the panel back"
shot shown-with-old-query
xdotool type --delay 20 "zqx"
wait_for 10 field_is "zqx" || { read_panel; fail "the field does not hold only the new text"; }
shot new-query

echo "== 4. a new file"
new="zentrova-e2e-newly-made.txt"
folder=$(dirname "$(rows "SELECT path FROM files WHERE kind = 1 AND path NOT LIKE '%/.%' ORDER BY id LIMIT 1 OFFSET 20")")
touch "$folder/$new"
# The panel searches when the text changes, not when the index does: type once the
# change has reached the index.
in_index() { [[ "$(rows "SELECT count(*) FROM files WHERE name = '$new'")" == 1 ]]; }
wait_for 10 in_index || fail "the new file did not reach the index"
xdotool key ctrl+a
xdotool type --delay 20 "zentrova-e2e-newly"
wait_for 15 has_row "$new" || { read_panel; fail "the new file did not show"; }
shot new-file

echo "== 4a. a click on the background is not a drag"
panel=$(window_titled "Zentrova Search") || fail "no panel window"
read -r px py pw ph <<<"$(geometry "$panel")"
echo "panel $panel at $px,$py ${pw}x$ph"
# The status bar's middle: no control there takes the press.
xdotool mousemove $((px + pw / 2)) $((py + ph - 10)) click 1
xdotool mousemove_relative -- 150 90
xdotool mousemove_relative -- 60 40
# The key comes after the pointer's moves: once the field shows it, the moves are done.
xdotool type "k"
wait_for 10 field_is "zentrova-e2e-newlyk" || { read_panel; fail "the field did not take the key"; }
read -r qx qy _ _ <<<"$(geometry "$panel")"
[[ "$qx $qy" == "$px $py" ]] || fail "a click on the background moved the panel from $px,$py to $qx,$qy"
shot click-is-not-a-drag

echo "== 5. hide, second start, settings, quit"
xdotool key Escape
wait_for 10 hidden_panel || fail "Esc did not hide the panel"
shot hidden
timeout 20 "$program" >"$out/second.log" 2>&1
second=$?
[[ $second -eq 0 ]] || fail "the second start ended with $second"
wait_for 10 visible_panel || fail "the second start did not show the panel"
shot shown-again

tray_click() {
    local id geo x y w h
    id=$(tray_icon) || return 1
    geo=$(xwininfo -id "$id" | awk '/Absolute upper-left X/{x=$4}/Absolute upper-left Y/{y=$4}/^ *Width/{w=$2}/^ *Height/{h=$2}END{print x, y, w, h}')
    read -r x y w h <<<"$geo"
    xdotool mousemove $((x + w / 2)) $((y + h / 2)) click 1
}
# The mapped popup of ours (the tray menu), if any.
menu_window() {
    local w
    for w in $(xdotool search --onlyvisible --classname zentrova-search 2>/dev/null); do
        if xwininfo -id "$w" 2>/dev/null | grep -q 'Override Redirect State: yes'; then
            echo "$w"
            return 0
        fi
    done
    return 1
}
menu_open() { menu_window; }
tray_click
wait_for 5 menu_open || fail "the tray menu did not open"
shot tray-menu
xdotool key Down Down Return
wait_for 10 visible_window "Zentrova Search 偏好设置" || fail "the settings window did not open"
shot settings

tray_click
wait_for 5 menu_open || fail "the tray menu did not open again"
shot tray-menu-quit
# Up from no entry is the last one, "退出 Zentrova Search"; a click that comes before the
# menu has taken the pointer is lost.
xdotool key Up Return

# ends_well HOW: the program ends within 10 s, with status 0.
ends_well() {
    local end=$((SECONDS + 10)) status
    while kill -0 "$app" 2>/dev/null && ((SECONDS < end)); do sleep 0.1; done
    kill -0 "$app" 2>/dev/null && fail "the program did not end on $1 within 10 s"
    wait "$app"
    status=$?
    [[ $status -eq 0 ]] || fail "the program ended on $1 with status $status"
}
ends_well "the tray's quit"
"$probe" || fail "the hot key is still held after quitting"
check=$(rows "PRAGMA integrity_check")
[[ "$check" == "ok" ]] || fail "integrity_check: $check"
shot quit

echo "== 6. scale 2, auto-close on: on the screen, and the preview keeps the panel"
# No saved frame, so the panel is placed anew, and it closes when focus leaves it.
"$python" - "$XDG_CONFIG_HOME/Zentrova Search/settings.ini" <<'EOF_INI'
import re, sys
path = sys.argv[1]
text = open(path, encoding="utf-8").read()
text = re.sub(r"(?m)^(SearchWindowFrame|AutoCloseOnFocusLoss)=.*\n", "", text)
if "[General]" not in text:
    text = "[General]\n" + text
text = text.replace("[General]\n", "[General]\nAutoCloseOnFocusLoss=true\n", 1)
open(path, "w", encoding="utf-8").write(text)
EOF_INI
QT_SCALE_FACTOR=2 "$program" >"$out/program-scaled.log" 2>&1 &
app=$!
pids+=($app)
wait_for 20 tray_embedded || fail "the tray icon was not embedded at scale 2"
# The key may come before the program has taken it; pressing it again never hides.
hot_key_shows() { xdotool key --clearmodifiers ctrl+alt+space; wait_for 2 panel_active; }
wait_for 20 hot_key_shows || fail "the hot key did not bring up the panel at scale 2"
panel=$(window_titled "Zentrova Search") || fail "no panel window at scale 2"
read -r sw sh <<<"$(xwininfo -root | awk '/^ *Width/{w=$2}/^ *Height/{h=$2}END{print w, h}')"
on_screen() {
    local x y w h l r t b
    read -r x y w h <<<"$(geometry "$panel")"
    read -r l r t b <<<"$(frame_extents "$panel")"
    echo "panel $x,$y ${w}x$h, frame $l $r $t $b, screen ${sw}x$sh"
    ((x - ${l:-0} >= 0 && y - ${t:-0} >= 0 && x + w + ${r:-0} <= sw && y + h + ${b:-0} <= sh))
}
wait_for 5 on_screen || { on_screen; fail "the panel does not lie on the screen at scale 2"; }
on_screen
shot scaled-panel
xdotool type --delay 20 "$name"
wait_for 15 has_row "$name" || { read_panel; fail "no rows for $name at scale 2"; }
first=$(first_row) || fail "no first row to read"
xdotool key Down space
wait_for 10 visible_window "$first" || fail "Space in the list showed no preview of $first"
wait_for 10 preview_active || fail "the preview did not take the focus"
visible_panel || fail "the preview hid the panel although it is the panel's own"
preview_beside_panel || echo "note: no room beside the panel at this size"
shot preview-keeps-panel
xdotool key Escape
wait_for 10 panel_active || fail "Esc in the preview did not give the focus back to the panel"
visible_window "$first" && fail "Esc did not close the preview"
shot preview-closed
kill -TERM "$app"
ends_well SIGTERM
echo "PASS ($SECONDS s)"
