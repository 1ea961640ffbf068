#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Measures Drallen on a virtual display of its own. First the frame function against a bare loop
# of the same GL, GLU and SDL calls, as a ratio per draw style and lighting, on every SDL 1.2
# this release has (the classic one, sdl12-compat on SDL2, or on sdl2-compat on SDL3), on X
# and natively on Wayland (a headless sway), the runtimes taking turns over several rounds;
# then with callgrind the share of a frame's instructions spent in the program's own code.
# With "windows", the Windows build's bench too, under Wine on the same display, in the same
# rounds: its ratio to its own bare loop, and its speed against the native program. With "web",
# the page in headless chromium in the same rounds: its frame time in each mode against a bare
# WebGL page drawing the same vertices in one draw (its floor) and against the native program's,
# its WebGL calls a frame, and where a frame's time goes in the browser.
# Usage: scripts/bench.sh [rounds, default 3] [windows|web]; scripts/clean-root.sh bench sid runs
# it on sid, scripts/clean-root.sh bench bookworm 3 windows with Windows.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/common.sh

rounds=${1:-3}
windows=${2:-}
install_missing "${BUILD_PACKAGES[@]}" "${BENCH_PACKAGES[@]}" -- libsdl1.2-compat
mkdir -p build
cmake --preset bench | tee build/bench-configure.log
cmake --build --preset bench
if [ "$windows" = windows ]; then
    install_missing "${WINDOWS_PACKAGES[@]}"
    scripts/windows-sdl.sh
    cmake --preset windows -DDRALLEN_BENCHMARKS=ON -DBUILD_TESTING=OFF
    cmake --build --preset windows --target frame_bench
    export WINEPREFIX=$PWD/build/bench/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
fi
if [ "$windows" = web ]; then
    install_missing "${WEB_PACKAGES[@]}" "${WEB_TEST_PACKAGES[@]}"
    scripts/web-glu.sh
    cmake --preset web -DBUILD_TESTING=OFF
    cmake --build --preset web
fi
start_virtual_display
[ "$windows" = windows ] && /usr/lib/wine/wine64 wineboot -i >/dev/null 2>&1
export LIBGL_ALWAYS_SOFTWARE=1
# Which SDL 1.2 the build links, as the configure step read it; sdl12-compat beside a classic one.
linked=$(sed -n 's/^-- SDL 1.2 linked: //p' build/bench-configure.log)
case $linked in
classic*) linked_name=classic ;;
*SDL3*) linked_name=sdl12-compat-on-SDL3 ;;
*) linked_name=sdl12-compat ;;
esac
compat=$(find /usr/lib -path '*/sdl12-compat/libSDL-1.2.so.0' | head -1)
compat_env=()
[ -n "$compat" ] && compat_env=(LD_LIBRARY_PATH="$(dirname "$compat")")
wayland_name=$linked_name
[ -n "$compat" ] && wayland_name=sdl12-compat
results=build/bench/frame_bench.txt
: >"$results"

# Each run's table is shown, and kept as one line per mode: runtime, mode, program ms, bare ms,
# ratio.
measure() { # runtime name, then env's options and settings, then -- and a command, if not the
    local name=$1 out=build/bench/frame_bench.last command=(build/bench/bench/frame_bench)
    shift
    local settings=()
    while [ $# -gt 0 ] && [ "$1" != -- ]; do
        settings+=("$1")
        shift
    done
    [ $# -gt 0 ] && shift && command=("$@")
    env ${settings[@]+"${settings[@]}"} "${command[@]}" | tr -d '\r' >"$out"
    cat "$out"
    awk -v rt="$name" '$1 ~ /_(lit|unlit)$/ { print rt, $1, $2, $3, $4 }' "$out" >>"$results"
}
for round in $(seq "$rounds"); do
    echo "== round $round of $rounds"
    measure "$linked_name"
    if [ "$windows" = web ]; then
        node bench/web_bench.mjs build/web 3 | tee build/bench/web_bench.last
        awk '$1 ~ /_(lit|unlit)$/ { print "web-chromium", $1, $2, $3, $2 / $3 }' build/bench/web_bench.last >>"$results"
    fi
    # SDL's main-entry wrapper would send the table to stdout.txt.
    [ "$windows" = windows ] && measure windows-wine SDL_STDIO_REDIRECT=0 -- \
        /usr/lib/wine/wine64 build/windows/bench/frame_bench.exe
    if [ -n "$compat" ]; then
        measure sdl12-compat "${compat_env[@]}"
        measure sdl12-compat-scaling "${compat_env[@]}" SDL12COMPAT_OPENGL_SCALING=1
    fi
    # Natively on Wayland: the classic SDL 1.2 has no Wayland driver.
    [ "$linked_name" = classic ] && [ -z "$compat" ] && continue
    # A sway of its own each time: sway 1.7 does not always outlive a client.
    start_headless_sway
    measure "$wayland_name-wayland" -u DISPLAY "${compat_env[@]}" \
        WAYLAND_DISPLAY="$wayland_socket" SDL_VIDEODRIVER=wayland XDG_RUNTIME_DIR="$client_runtime"
    stop_headless_sway
done

echo
echo "== ms a frame of the program, its ratio to the bare loop, and its speed against $linked_name on X"
echo "   (medians over $rounds rounds; sdl12-compat-scaling is SDL 1.2 on SDL2 with its own default)"
[ "$windows" = web ] && echo "   (web-chromium is the page; its bare loop is the floor, a bare WebGL page drawing the page's own frame in one draw)"
awk '
    function median(list,   a, n, i, j, t) {
        n = split(list, a, " ")
        for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (a[j] < a[i]) { t = a[i]; a[i] = a[j]; a[j] = t }
        return a[int((n + 1) / 2)]
    }
    { key = $1 SUBSEP $2; ms[key] = ms[key] " " $3; ratio[key] = ratio[key] " " $5
      if (!($1 in seen)) { seen[$1] = 1; order[++runtimes] = $1 }
      if (!($2 in mseen)) { mseen[$2] = 1; modes[++nmodes] = $2 } }
    END {
        base_runtime = order[1]
        printf "| mode |"
        for (r = 1; r <= runtimes; r++) printf " %s: ms, ratio, speed |", order[r]
        printf "\n|---|"
        for (r = 1; r <= runtimes; r++) printf "---|"
        printf "\n"
        for (m = 1; m <= nmodes; m++) {
            printf "| %s |", modes[m]
            base = median(ms[base_runtime SUBSEP modes[m]])
            for (r = 1; r <= runtimes; r++) {
                k = order[r] SUBSEP modes[m]
                printf " %.2f, %.3f, %.2f |", median(ms[k]), median(ratio[k]), base / median(ms[k])
            }
            printf "\n"
        }
    }' "$results"

scripts/bench-plot.sh "$results" >build/bench/ratios.svg
echo "   (the ratios as a plot: build/bench/ratios.svg)"

# Instructions are counted, not timed, so this repeats exactly. llvmpipe rasterises in the
# calling thread with LP_NUM_THREADS=0, so all of a frame's GL work is inside drawGLScene. One
# profile is written per frame; the last whole frame is read, past GL's first-frame set-up.
echo
echo "== instructions of one frame in the program's own code (callgrind, 45 seconds)"
profiles=build/bench/callgrind
rm -rf "$profiles" && mkdir -p "$profiles"
LP_NUM_THREADS=0 run_for 45 valgrind --tool=callgrind --smc-check=all-non-file \
    --toggle-collect='drawGLScene()' --dump-after='drawGLScene()' \
    --callgrind-out-file="$profiles/frame" build/bench/drallen >/dev/null 2>&1
last=$(ls "$profiles" | sed -n 's/^frame\.\([0-9]*\)$/\1/p' | sort -n | tail -1)
echo "frames profiled: $last"
callgrind_annotate --inclusive=no --threshold=100 --auto=no "$profiles/frame.$last" | awk '
    /PROGRAM TOTALS/ { gsub(",", "", $1); total = $1 }
    match($0, /src\/(main|renderer|sphere_field)\.cpp:[^ ]*/) && $1 != "." {
        name = substr($0, RSTART, RLENGTH); gsub(",", "", $1); own += $1; print "  " $1 "  " name }
    END { printf "one frame: %d instructions, %d (%.4f%%) in the program'"'"'s own code\n",
                 total, own, 100 * own / total }'
