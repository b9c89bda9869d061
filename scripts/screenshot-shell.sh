#!/usr/bin/env bash
# Screenshots of the tray item's menu and the settings window under a private X server
# with a window manager (openbox) and a tray host (trayer). Usage:
#   screenshot-shell.sh BINARY OUTDIR [DISPLAY_NUMBER]
# Runs the program with a private HOME and session bus; leaves tray-menu.png,
# settings.png, recording.png, recorded.png and panel-by-hotkey.png in OUTDIR.
set -euo pipefail
binary=$(realpath "$1")
out=$(realpath -m "$2")
number=${3:-58}
mkdir -p "$out"
root=$(mktemp -d)
pids=()
app=""
cleanup() {
  # The program first, and waited for, so it ends on SIGTERM while its display still runs.
  if [[ -n "$app" ]]; then kill "$app" 2>/dev/null || true; wait "$app" || echo "exit status $?"; fi
  # Newest first: the program, the bus, the tray, the window manager, the X server.
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$root"
}
trap cleanup EXIT
export HOME="$root/home" XDG_CONFIG_HOME="$root/config" XDG_DATA_HOME="$root/data"
export XDG_CACHE_HOME="$root/cache" XDG_RUNTIME_DIR="$root/runtime"
mkdir -p "$HOME/Documents" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
unset QT_QPA_PLATFORM WAYLAND_DISPLAY
export DISPLAY=":$number"
Xvfb "$DISPLAY" -screen 0 1280x800x24 -nolisten tcp & pids+=($!)
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
openbox & pids+=($!)
trayer --edge top --align right --widthtype pixel --width 120 --height 28 --tint 0x303030 \
  --transparent true --alpha 0 & pids+=($!)
sleep 1
eval "$(dbus-launch --sh-syntax)"
pids+=("$DBUS_SESSION_BUS_PID")
"$binary" > "$root/app.log" 2>&1 & app=$!
sleep 2
# The tray icon: the first child window that trayer embeds, near the top right.
xdotool mousemove 1268 14 click 1
sleep 1
import -window root "$out/tray-menu.png"
xdotool key Escape
# Ctrl+, in the open menu opens the settings window.
xdotool mousemove 1268 14 click 1
sleep 0.5
xdotool key ctrl+comma
sleep 1
import -window root "$out/settings.png"
# The recorder in the general tab, clicked: recording.
xdotool mousemove 563 356 click 1
sleep 0.5
import -window root "$out/recording.png"
# Recording Ctrl+Shift+K makes it the hot key at once.
xdotool key ctrl+shift+k
sleep 0.5
import -window root "$out/recorded.png"
# The new hot key shows the search panel.
xdotool key ctrl+shift+k
sleep 1
import -window root "$out/panel-by-hotkey.png"
kill "$app"; wait "$app" && echo "the program ended with status 0 on SIGTERM"; app=""
cat "$root/app.log"
