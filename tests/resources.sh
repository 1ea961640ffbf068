#!/bin/sh
# SPDX-License-Identifier: MIT
# drallen.exe carries its icon, in every size Windows uses, under the name SDL 1.2 gives its
# window, and a version resource of the project's version.
# Usage: tests/resources.sh PROGRAM VERSION
set -eu
program=$1 version=$2
icon=$(mktemp)
trap 'rm -f "$icon"' EXIT
wrestool -x --type=group_icon --name=SDL_APP "$program" >"$icon"
sizes=$(icotool -l "$icon" | sed -n 's/.*--width=\([0-9]*\).*/\1/p' | tr '\n' ' ')
[ "$sizes" = "16 24 32 48 64 128 256 " ] || { echo "icon sizes: $sizes"; exit 1; }
strings=$(wrestool -x --raw --type=version "$program" | strings -el -n 1)
for field in FileVersion ProductVersion; do
    got=$(echo "$strings" | grep -A1 -x "$field" | tail -n 1)
    [ "$got" = "$version" ] || { echo "$field: $got, not $version"; exit 1; }
done
for field in ProductName FileDescription LegalCopyright; do
    echo "$strings" | grep -qx "$field" || { echo "no $field"; exit 1; }
done
echo "icon in sizes $sizes; version $version"
