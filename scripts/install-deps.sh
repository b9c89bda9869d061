#!/usr/bin/env bash
# Installs the Debian packages the build needs, and only those that are missing.
# Usage: install-deps.sh [--tests]
set -euo pipefail
packages=(build-essential cmake g++ pkg-config qt6-base-dev qt6-svg-dev libsqlite3-dev
          libxcb1-dev libxcb-keysyms1-dev libxcb-xtest0-dev adwaita-icon-theme fonts-noto-cjk
          fonts-noto-color-emoji qt6-translations-l10n)
if [[ "${1:-}" == "--tests" ]]; then
  packages+=(clang-format xvfb xauth xdotool x11-utils plocate findutils openbox trayer imagemagick dbus dbus-x11
             at-spi2-core python3-pyatspi qt6-gtk-platformtheme)
fi
missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "installed" ]] || missing+=("$p")
done
((${#missing[@]} == 0)) && exit 0
echo "Installing: ${missing[*]}"
sudo_cmd=()
if [[ $(id -u) -ne 0 ]]; then sudo_cmd=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
