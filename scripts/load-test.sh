#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs the README's test command round after round on a machine kept busy with busy loops, twice
# as many as it has cores unless told, as CI's roots side by side and other work make it. Any
# failure ends it with that failure's status.
# Usage: scripts/load-test.sh [-l LOOPS_PER_CORE] [rounds [command ...]]: 3 rounds of
# scripts/test.sh beside 2 loops a core by default; for example `scripts/load-test.sh -l 4`, or
# `scripts/load-test.sh 1 scripts/clean-root.sh cross bookworm arm64`.
set -euo pipefail
cd "$(dirname "$0")/.."
per_core=2
if [ "${1:-}" = -l ]; then
    per_core=$2
    shift 2
fi
rounds=${1:-3}
[ $# -gt 0 ] && shift
command=("$@")
[ ${#command[@]} -eq 0 ] && command=(scripts/test.sh)

busy=()
for _ in $(seq $((per_core * $(nproc)))); do
    (while :; do :; done) &
    busy+=($!)
done
trap 'kill "${busy[@]}" 2>/dev/null || true' EXIT

started=$SECONDS
for round in $(seq "$rounds"); do
    round_started=$SECONDS
    "${command[@]}"
    echo "== round $round of $rounds passed in $((SECONDS - round_started)) s," \
        "load $(cut -d' ' -f1 /proc/loadavg) on $(nproc) cores, $per_core busy loops a core"
done
echo "== all $rounds rounds passed under load in $((SECONDS - started)) s"
