#!/usr/bin/env bash
# Builds Zentrova Search in Release and starts it.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/install-deps.sh"
build="$here/build/release"
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release -DZS_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --parallel "$(nproc)" --target zentrova-search
echo "Zentrova Search runs in the system tray (a magnifying glass); Ctrl+Alt+Space (or the key chosen in its settings) shows its search panel."
exec "$build/src/zentrova-search" "$@"
