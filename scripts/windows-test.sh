#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Windows build end to end: SDL 1.2 for MinGW-w64 from Debian's source, the program and its
# unit and GL tests with warnings as errors, the zip; then, under Wine on a virtual display of
# its own, the tests, and the zip's program: its window, caption and rate, Escape, a close, its
# lines, and the line when SDL cannot start; then started as Windows starts it, from a console
# and double-clicked: where its lines go, Ctrl-C, and the message box.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/common.sh

install_missing "${WINDOWS_PACKAGES[@]}" xdotool x11-utils unzip g++ libx11-dev libxtst-dev tmux \
    x11-xkb-utils xkb-data locales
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
# Said where it fails, and tried again once: the prefix is made once, on a machine that may be
# busy with other roots.
"$wine" wineboot -i >"$run/wineboot.log" 2>&1 || "$wine" wineboot -i >>"$run/wineboot.log" 2>&1 ||
    { echo "FAILED: wineboot: $(tail -5 "$run/wineboot.log")" >&2; exit 1; }
console="tmux -f /dev/null -S $run/tmux" # the console tests' own, below
fail() {
    $console kill-server 2>/dev/null || true
    echo "FAILED: $*" >&2
    exit 1
}
# The rate shows in the caption, as it does every five seconds.
rate_in_caption() {
    timeout 60 xdotool search --sync --name '^Drallen - FPS : [0-9.]+$' >/dev/null ||
        fail "$1: no rate in the caption"
}

# The unit and GL tests, each case in a Wine process of its own.
ctest --preset windows

# What a person has of the window: its picture and keys through XTest, and its close.
g++ -std=c++17 -O1 -Itests -o "$run/wine_keys" tests/wine_keys.cpp -lX11 -lXtst
g++ -std=c++17 -O1 -o "$run/wine_icon" tests/wine_icon.cpp -lX11
gcc -o "$run/wm_delete" tests/wm_delete.c -lX11

# Started from a shell: its lines on standard output, its window and icon; Escape ends it with
# status 0, nothing on standard error. The keys follow, on each layout.
"$wine" "$program" >"$run/out" 2>"$run/err" &
pid=$!
window=$(timeout 60 xdotool search --sync --name '^Drallen$' | head -1) || fail "no window"
xwininfo -id "$window" | grep -q 'Width: 640' || fail "the window is not 640 wide"
xwininfo -id "$window" | grep -q 'Height: 480' || fail "the window is not 480 high"
"$run/wine_icon" "$window" build/windows/drallen.ico || fail "the window does not show the icon"
rate_in_caption "from a shell"
xdotool key Escape
status=0
wait "$pid" || status=$?
[ "$status" -eq 0 ] || fail "Escape ended it with status $status"
head -1 "$run/out" | grep -Eq '^[0-9]+\.[0-9]+' || fail "no GL version line: $(cat "$run/out")"
# Windows ends its text lines with CR LF.
grep -Eq $'^Frames al secondo = [0-9.]+ FPS\r?$' "$run/out" || fail "no rate line: $(cat "$run/out")"
[ ! -s "$run/err" ] || fail "standard error: $(cat "$run/err")"
echo "== under Wine: window 640x480, its icon, caption and rate, Escape gave 0; it wrote:"
cat "$run/out"

# Every layout reaches every command, as a Windows user's active layout: the X keyboard's, which
# Wine reads when a process starts. Each key is pressed where the layout has its character;
# AZERTY's 2/é is 2, its q never a. Wine's scan codes depend on the locale: in UTF-8 AZERTY's
# 2/é gets a made-up one (0x60) with the key symbol 2, in a Latin-1 locale its place (0x03);
# a Russian layout's letter keys get their places only in a KOI8-R locale, and in UTF-8 made-up
# codes (0x6d where US has s) with no key symbol; a Greek layout Wine takes for US. So fr and be
# in both, ru in KOI8-R, not Greek. Windows gives the key's place whatever the layout; key_test
# holds the program to those places and to Wine's made-up codes. The lighting keys are judged by
# Wine's relay trace of glEnable and glDisable, on the program's standard error where
# WINEDEBUG=+relay, one line a call, which no moving scene can mistake.
"$wine" reg add 'HKCU\Software\Wine\Debug' /v RelayInclude /t REG_SZ \
    /d 'opengl32.glEnable;opengl32.glDisable' /f >/dev/null 2>&1
mkdir -p "$run/locales" # made here, so that no root is needed for them
for made in fr_FR.ISO-8859-1 ru_RU.KOI8-R; do
    localedef -i "${made%%.*}" -f "${made#*.}" "$run/locales/$made" >/dev/null 2>&1 || true
    [ -e "$run/locales/$made/LC_CTYPE" ] || fail "no $made locale made"
done
for row in "us" "de" "us dvorak" "fr - C.UTF-8" "fr - fr_FR.ISO-8859-1" "be - C.UTF-8" \
    "be - fr_FR.ISO-8859-1" "cz" "ru - ru_RU.KOI8-R"; do
    read -r layout variant locale <<<"$row"
    [ "${variant:--}" = - ] && variant=""
    setxkbmap -layout "$layout" ${variant:+-variant "$variant"}
    LOCPATH=$run/locales LANG=${locale:-C} LC_ALL=${locale:-C} WINEDEBUG=+relay \
        "$wine" "$program" >"$run/out" 2>"$run/trace" &
    pid=$!
    window=$(timeout 60 xdotool search --sync --name '^Drallen' | head -1) ||
        fail "$row: no window"
    mode=any
    case $layout in fr | be) mode=azerty ;; esac
    "$run/wine_keys" "$window" $mode "$run/trace" || fail "$row: a key's effect never showed"
    xdotool key Escape
    status=0
    wait "$pid" || status=$?
    [ "$status" -eq 0 ] || fail "$row: Escape ended it with status $status"
    echo "== under Wine with the $layout${variant:+ $variant} layout${locale:+ in $locale}: every command, then Escape"
done
setxkbmap -layout us

# The layout changed while the program runs, from US to AZERTY, counts from the next key: Wine
# follows it.
"$wine" "$program" >"$run/out" 2>"$run/err" &
pid=$!
window=$(timeout 60 xdotool search --sync --name '^Drallen' | head -1) || fail "changed: no window"
setxkbmap -layout fr
"$run/wine_keys" "$window" changed || fail "changed: the keys act as on the layout before"
xdotool key Escape
status=0
wait "$pid" || status=$?
setxkbmap -layout us
[ "$status" -eq 0 ] || fail "changed: Escape ended it with status $status"
echo "== under Wine, the layout changed from us to fr while it ran: the next keys were AZERTY's"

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

# Started as Windows starts a window program (tests/wine_start.cpp), from a console: a tmux pane
# of this run's own, Wine's console on its terminal. The pane ends with the status on a line of
# its own, below a ^C that the console echoes.
cp build/windows/tests/wine_start.exe "$run/"
cd "$(dirname "$program")"
consoles=0 # the session of the console test that runs
start_in_console() {
    consoles=$((consoles + 1))
    $console new-session -d -s "$consoles" -x 100 -y 20 \
        "$*; printf '\\nstatus %s\\n' \$?; $console wait-for -S ended; exec sleep 600"
    # The session before goes once this one stands, so the server stays.
    [ "$consoles" -eq 1 ] || $console kill-session -t "$((consoles - 1))"
}
console_text() { $console capture-pane -p -t "$consoles" | tr -d '\r'; }
# What the console shows matches $1 before the suite's patience runs out.
console_shows() {
    local end=$((SECONDS + 60))
    until console_text | grep -Eq "$1"; do
        [ "$SECONDS" -lt "$end" ] || return 1
        sleep 0.1
    done
}
console_ended() { timeout 60 $console wait-for ended; }

# Its lines in that console as they come; Ctrl-C typed there ends it as a close does.
start_in_console "$wine" "$run/wine_start.exe" console drallen.exe
console_shows '^[0-9]+\.[0-9]+' || fail "no GL version line in the console: $(console_text)"
console_shows '^Frames al secondo = [0-9.]+ FPS$' ||
    fail "no rate line in the console: $(console_text)"
rate_in_caption "started from a console"
$console send-keys -t "$consoles" C-c
console_ended || fail "Ctrl-C did not end it: $(console_text)"
console_text | grep -qx 'status 0' || fail "Ctrl-C ended it so: $(console_text)"
echo "== under Wine, from a console: its lines there, Ctrl-C gave 0:"
console_text | grep -v '^$'

# Its standard output sent to a file from a console: the lines there, not in the console.
rm -f lines.txt
start_in_console "$wine" "$run/wine_start.exe" redirected lines.txt drallen.exe
rate_in_caption "redirected"
xdotool key Escape
console_ended || fail "redirected, Escape did not end it: $(console_text)"
console_text | grep -qx 'status 0' || fail "redirected, Escape ended it so: $(console_text)"
grep -Eq $'^Frames al secondo = [0-9.]+ FPS\r$' lines.txt || fail "no rate line in the file"
! console_text | grep -q 'Frames' || fail "redirected, yet its lines in the console"
rm lines.txt
echo "== under Wine, from a console, its standard output to a file: its lines there, status 0"

# SDL cannot start: the line in the console, status 1; so too with only its standard output
# sent to a file, where standard error has nowhere else to go.
for how in console "redirected lines.txt"; do
    # shellcheck disable=SC2086 # the words of how are wine_start's
    start_in_console env SDL_VIDEODRIVER=no-such-driver "$wine" "$run/wine_start.exe" $how drallen.exe
    console_ended || fail "$how, SDL failing, it did not end: $(console_text)"
    [ "$(console_text | grep -v '^$')" = $'Inizializzazione SDL fallita: No available video device\nstatus 1' ] ||
        fail "$how, SDL failing showed: $(console_text)"
    echo "== under Wine, started from a console ($how), SDL not starting: the line in the console, status 1"
done
rm -f lines.txt
$console kill-server

# Double-clicked: nowhere to write, nothing written beside it; a failure comes in a message box.
unpacked=$(ls)
"$wine" "$run/wine_start.exe" explorer drallen.exe >"$run/boxes" &
pid=$!
rate_in_caption "double-clicked"
xdotool key Escape
status=0
wait "$pid" || status=$?
[ "$status" -eq 0 ] || fail "double-clicked, Escape gave status $status"
[ ! -s "$run/boxes" ] || fail "double-clicked, a box: $(cat "$run/boxes")"
[ "$(ls)" = "$unpacked" ] || fail "double-clicked, it left files beside it: $(ls)"
status=0
SDL_VIDEODRIVER=no-such-driver "$wine" "$run/wine_start.exe" explorer drallen.exe >"$run/boxes" ||
    status=$?
[ "$status" -eq 1 ] || fail "double-clicked, SDL failing gave status $status"
[ "$(tr -d '\r' <"$run/boxes")" = "box: Drallen: Inizializzazione SDL fallita: No available video device" ] ||
    fail "double-clicked, SDL failing showed: $(cat "$run/boxes")"
echo "== under Wine, double-clicked: Escape gave 0, nothing beside it; SDL not starting: $(cat "$run/boxes"), status 1"
cd - >/dev/null
rm -rf "$run"
