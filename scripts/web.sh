#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what is missing, builds the page (build/web/drallen.html with its .js and .wasm, and
# build/web/drallen-*-web.zip of the files to put on a web server), and serves it on localhost,
# printing its address. With no display, it opens the page in headless chromium for about ten
# seconds instead, saves a screenshot and shows what the program wrote under its canvas.
# Usage: scripts/web.sh [PORT]
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/common.sh

install_missing "${WEB_PACKAGES[@]}"
scripts/web-glu.sh
cmake --preset web -DBUILD_TESTING=OFF >/dev/null
cmake --build --preset web
(cd build/web && cpack -G ZIP >/dev/null && ls "$PWD"/drallen-*-web.zip)

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    exec node scripts/browser.mjs serve build/web "${1:-8000}"
fi
shot=build/drallen-web-screenshot.png
echo "No display: opening the page in headless chromium for ten seconds."
node scripts/browser.mjs shot build/web "$shot" 10
echo "--- screenshot: $shot ---"
