#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs the README's test command round after round on a machine kept busy with twice as many
# busy loops as it has cores, as CI's roots side by side and other work make it. Any failure
# ends it with that failure's status.
# Usage: scripts/load-test.sh [rounds [command ...]]: 3 rounds of scripts/test.sh by default;
# for example `scripts/load-test.sh 1 scripts/clean-root.sh cross bookworm arm64`.
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-3}
[ $# -gt 0 ] && shift
command=("$@")
[ ${#command[@]} -eq 0 ] && command=(scripts/test.sh)

busy=()
for _ in $(seq $((2 * $(nproc)))); do
    (while :; do :; done) &
    busy+=($!)
done
trap 'kill "${busy[@]}" 2>/dev/null || true' EXIT

started=$SECONDS
for round in $(seq "$rounds"); do
    round_started=$SECONDS
    "${command[@]}"
    echo "== round $round of $rounds passed in $((SECONDS - round_started)) s," \
        "load $(cut -d' ' -f1 /proc/loadavg) on $(nproc) cores"
done
echo "== all $rounds rounds passed under load in $((SECONDS - started)) s"
