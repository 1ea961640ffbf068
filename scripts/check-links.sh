#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks that every relative link in the README and docs/ leads to a file or folder that is
# there, as GitHub resolves it: from the folder of the page it is in. Addresses and anchors
# within a page are left alone.
set -euo pipefail
cd "$(dirname "$0")/.."
broken=0
for page in README.md docs/*.md; do
    while read -r target; do
        path=${target%%#*}
        [ -n "$path" ] || continue
        if [ ! -e "$(dirname "$page")/$path" ]; then
            echo "$page: no $path" >&2
            broken=1
        fi
    done < <(grep -o '\](\([^)]*\))' "$page" | sed 's/^](\(.*\))$/\1/' | grep -Ev '^(https?:|mailto:|#)' || true)
done
[ "$broken" -eq 0 ] && echo "every relative link in README.md and docs/ resolves"
exit "$broken"
