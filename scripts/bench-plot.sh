#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The bench's ratios as a picture: for each draw style and lighting, each runtime's frame time
# against its own bare loop (the page's against its floor), the median over the rounds, as an
# SVG of grouped bars with 1.0 marked. Reads the bench's results (runtime, mode, program ms,
# bare ms, ratio: one line a run and mode) and writes the SVG on standard output.
# Usage: scripts/bench-plot.sh build/bench/frame_bench.txt > docs/benchmark-ratios.svg
set -euo pipefail
awk '
    function median(list,   a, n, i, j, t) {
        n = split(list, a, " ")
        for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (a[j] + 0 < a[i] + 0) { t = a[i]; a[i] = a[j]; a[j] = t }
        return a[int((n + 1) / 2)]
    }
    $5 > 0 { key = $1 SUBSEP $2; ratio[key] = ratio[key] " " $5
      if (!($1 in seen)) { seen[$1] = 1; runtime[++runtimes] = $1 }
      if (!($2 in mseen)) { mseen[$2] = 1; mode[++modes] = $2 } }
    END {
        split("#4e79a7 #f28e2b #e15759 #76b7b2 #59a14f #edc948 #b07aa1", colour, " ")
        top = 1.6; width = 760; height = 380; left = 50; bottom = 300; plot = 250
        group = (width - left - 20) / modes; bar = (group - 16) / runtimes
        printf "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%d\" height=\"%d\" font-family=\"sans-serif\" font-size=\"11\">\n", width, height
        printf "<rect width=\"%d\" height=\"%d\" fill=\"white\"/>\n", width, height
        printf "<text x=\"%d\" y=\"16\" font-size=\"13\">Frame time against its own bare loop (the page: against its floor), median of the rounds</text>\n", left
        for (v = 0; v <= top + 0.001; v += 0.2) {
            yv = bottom - v / top * plot
            printf "<line x1=\"%d\" x2=\"%d\" y1=\"%.1f\" y2=\"%.1f\" stroke=\"%s\"/>\n", left, width - 20, yv, yv, (v > 0.99 && v < 1.01) ? "#000" : "#ddd"
            printf "<text x=\"%d\" y=\"%.1f\" text-anchor=\"end\">%.1f</text>\n", left - 4, yv + 4, v
        }
        for (m = 1; m <= modes; m++) {
            x0 = left + (m - 1) * group + 8
            for (r = 1; r <= runtimes; r++) {
                k = runtime[r] SUBSEP mode[m]
                if (!(k in ratio)) continue
                v = median(ratio[k]); h = (v > top ? top : v) / top * plot
                printf "<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" fill=\"%s\"><title>%s %s: %.3f</title></rect>\n", x0 + (r - 1) * bar, bottom - h, bar - 2, h, colour[(r - 1) % 7 + 1], runtime[r], mode[m], v
            }
            printf "<text x=\"%.1f\" y=\"%d\" text-anchor=\"middle\">%s</text>\n", x0 + (group - 16) / 2, bottom + 16, mode[m]
        }
        for (r = 1; r <= runtimes; r++) {
            lx = left + ((r - 1) % 3) * 230; ly = bottom + 36 + int((r - 1) / 3) * 16
            printf "<rect x=\"%d\" y=\"%d\" width=\"10\" height=\"10\" fill=\"%s\"/><text x=\"%d\" y=\"%d\">%s</text>\n", lx, ly - 9, colour[(r - 1) % 7 + 1], lx + 14, ly, runtime[r]
        }
        print "</svg>"
    }' "$1"
