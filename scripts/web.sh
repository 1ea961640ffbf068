#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what building and serving need, builds the page (build/web/drallen.html with its .js
# and .wasm, and build/web/drallen-*-web.zip of the files to put on a web server), and serves it
# on this machine's 127.0.0.1, printing its address; Ctrl-C ends the server. "lan" serves it to
# the other devices of this machine's network too (a phone on the same Wi-Fi), printing the
# address they open and a QR code of it. On a machine reached over ssh, forward the port to your
# own (ssh -L 8000:127.0.0.1:8000 HOST) and open the address there. "look" opens the page in
# headless chromium for about ten seconds instead, saves a screenshot and shows what the program
# wrote under its canvas.
# Usage: scripts/web.sh [lan] [PORT] | scripts/web.sh look
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/common.sh

mode=serve port=8000 lan=""
usage() { echo "usage: scripts/web.sh [lan] [PORT] | scripts/web.sh look" >&2; exit 2; }
[ "${1:-}" = look ] && [ $# -eq 1 ] && mode=look && shift
[ "${1:-}" = lan ] && lan=lan && shift
case "${1:-}" in
'') ;;
*[!0-9]* | 0*) usage ;;
*) port=$1 ;;
esac
[ $# -le 1 ] || usage
# Before the build, so that a busy port is said at once.
if [ $mode = serve ] && (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
    echo "Port $port is in use on 127.0.0.1: name a free one, scripts/web.sh $((port + 1))" >&2
    exit 1
fi

install_missing "${WEB_PACKAGES[@]}" ${lan:+qrencode}
scripts/web-glu.sh
cmake --preset web -DBUILD_TESTING=OFF >/dev/null
cmake --build --preset web
(cd build/web && cpack -G ZIP >/dev/null && ls "$PWD"/drallen-*-web.zip)

if [ $mode = serve ]; then
    if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}${lan}" ]; then
        echo "No display here: from your own machine, ssh -L $port:127.0.0.1:$port $(hostname)," \
            "then open the address below there."
    fi
    exec node scripts/browser.mjs serve build/web "$port" $lan
fi
install_missing chromium
shot=build/drallen-web-screenshot.png
echo "Opening the page in headless chromium for ten seconds."
node scripts/browser.mjs shot build/web "$shot" 10
echo "--- screenshot: $shot ---"
