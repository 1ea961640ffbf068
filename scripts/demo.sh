#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what is missing, builds, and runs Drallen: in a window on your display, or, with no
# display, on a virtual one for about ten seconds, then saves a screenshot and shows the output.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/common.sh

if [ -n "${DISPLAY:-}" ]; then
    install_missing "${BUILD_PACKAGES[@]}"
else
    install_missing "${BUILD_PACKAGES[@]}" "${DEMO_PACKAGES[@]}"
fi
cmake --preset release
cmake --build --preset release --parallel "$(nproc)"
program=build/release/drallen

if [ -n "${DISPLAY:-}" ]; then
    echo "Escape ends it; a/s light on/off, 2 second light, w/p/f wireframe/points/solid."
    exec "$program"
fi

shot=build/drallen-screenshot.png
output=build/drallen-output.txt
start_virtual_display
echo "No display: running on the virtual display $DISPLAY for ten seconds."
( sleep 9.5 && import -window root -depth 8 "$shot" ) &
run_for 10 "$program" >"$output" 2>&1
wait
echo "--- what drallen printed (exit status $status) ---"
cat "$output"
echo "--- screenshot: $shot ---"
