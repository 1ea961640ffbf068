#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Windows build end to end: SDL 1.2 for MinGW-w64 from Debian's source, the program and its
# unit and GL tests with warnings as errors, the zip; then, under Wine on a virtual display of
# its own, the tests, and the zip's program: its window, caption and rate, Escape, a close, its
# lines, and the line when SDL cannot start.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/common.sh

install_missing "${WINDOWS_PACKAGES[@]}" xdotool x11-utils unzip g++ libx11-dev libxtst-dev
scripts/windows-sdl.sh
cmake --preset windows
cmake --build --preset windows
cpack --preset windows
zip=$(ls build/windows/drallen-*-windows-x86_64.zip)
echo "== $zip: $(stat -c %s "$zip") bytes"
unzip -l "$zip"

# The zip as a user unpacks it, in a Wine prefix of this run's own.
run=$(mktemp -d)
unzip -q "$zip" -d "$run"
program=$(ls -d "$run"/drallen-*/)drallen.exe
export WINEPREFIX=$run/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# Wine places the window below a title bar's height: a screen larger than it, so all of its
# picture can be read.
start_virtual_display 1024x768
wine=/usr/lib/wine/wine64
"$wine" wineboot -i >/dev/null 2>&1
fail() { echo "FAILED: $*" >&2; exit 1; }

# The unit and GL tests, each case in a Wine process of its own.
ctest --preset windows

# What a person has of the window: its picture and keys through XTest, and its close.
g++ -std=c++17 -O1 -Itests -o "$run/wine_keys" tests/wine_keys.cpp -lX11 -lXtst
gcc -o "$run/wm_delete" tests/wm_delete.c -lX11

# Started from a shell: its lines on standard output; every key acts, as the picture shows;
# Escape ends it with status 0.
"$wine" "$program" >"$run/out" 2>"$run/err" &
pid=$!
window=$(timeout 60 xdotool search --sync --name '^Drallen$' | head -1) || fail "no window"
xwininfo -id "$window" | grep -q 'Width: 640' || fail "the window is not 640 wide"
xwininfo -id "$window" | grep -q 'Height: 480' || fail "the window is not 480 high"
"$run/wine_keys" "$window" || fail "a key's effect never showed"
timeout 60 xdotool search --sync --name '^Drallen - FPS : [0-9.]+$' >/dev/null ||
    fail "no rate in the caption"
xdotool key Escape
status=0
wait "$pid" || status=$?
[ "$status" -eq 0 ] || fail "Escape ended it with status $status"
head -1 "$run/out" | grep -Eq '^[0-9]+\.[0-9]+' || fail "no GL version line: $(cat "$run/out")"
# Windows ends its text lines with CR LF.
grep -Eq $'^Frames al secondo = [0-9.]+ FPS\r?$' "$run/out" || fail "no rate line: $(cat "$run/out")"
[ ! -s "$run/err" ] || fail "standard error: $(cat "$run/err")"
echo "== under Wine: window 640x480, every key, caption and rate, Escape gave 0; it wrote:"
cat "$run/out"

# Closed as a window manager closes it: status 0, its lines written out.
"$wine" "$program" >"$run/out" 2>"$run/err" &
pid=$!
window=$(timeout 60 xdotool search --sync --name '^Drallen' | head -1) || fail "no window"
"$run/wm_delete" "$window"
status=0
wait "$pid" || status=$?
[ "$status" -eq 0 ] || fail "closing it gave status $status"
head -1 "$run/out" | grep -Eq '^[0-9]+\.[0-9]+' || fail "closed, no GL version line"
echo "== under Wine, closed through WM_DELETE_WINDOW: status 0"

# SDL cannot start: one line, status 1.
status=0
SDL_VIDEODRIVER=no-such-driver "$wine" "$program" >"$run/out" 2>"$run/err" || status=$?
[ "$status" -eq 1 ] || fail "SDL failing gave status $status"
[ "$(tr -d '\r' <"$run/err")" = "Inizializzazione SDL fallita: No available video device" ] ||
    fail "SDL failing wrote: $(cat "$run/err")"
echo "== under Wine, SDL not starting: $(cat "$run/err"), status 1"
rm -rf "$run"
