#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Measures Drallen on a virtual display of its own: the frame function's frames per second per
# draw style and lighting (Google Benchmark), the real program's own frame-rate lines over a
# fixed time, and with callgrind the share of a frame's instructions spent in the program's own
# code. Usage: scripts/bench.sh [seconds for the program, default 20]
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/common.sh

seconds=${1:-20}
install_missing "${BUILD_PACKAGES[@]}" "${BENCH_PACKAGES[@]}"
cmake --preset bench
cmake --build --preset bench --parallel "$(nproc)"
start_virtual_display

echo "== the frame function, pinned field"
build/bench/bench/frame_bench --benchmark_repetitions=3 --benchmark_report_aggregates_only=true

echo "== the program for $seconds seconds"
run_for "$seconds" build/bench/drallen

# Instructions are counted, not timed, so this repeats exactly. llvmpipe rasterises in the
# calling thread with LP_NUM_THREADS=0, so all of a frame's GL work is inside drawGLScene. One
# profile is written per frame; the last whole frame is read, past GL's first-frame set-up.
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
