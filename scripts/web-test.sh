#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The browser's checks: installs what is missing, builds the native program and the tests'
# preload (the pinned picture is compared with the native one), builds the page, runs the
# browser tests, and checks the zip of the page's files.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/common.sh

install_missing "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}" "${WEB_PACKAGES[@]}" "${WEB_TEST_PACKAGES[@]}"
cmake --preset debug >/dev/null
cmake --build build/debug --target drallen pinned_time --parallel "$(nproc)"
scripts/web-glu.sh
cmake --preset web -DBUILD_TESTING=ON -DDRALLEN_NATIVE_BUILD="$PWD/build/debug" >/dev/null
cmake --build --preset web
ctest --preset web

cd build/web
rm -f drallen-*-web.zip
cpack -G ZIP >/dev/null
zip=$(ls drallen-*-web.zip)
listed=$(unzip -Z1 "$zip" | sed 's|^[^/]*/||' | grep -v '/$' | sort | tr '\n' ' ')
[ "$listed" = "GLU-LICENSE.txt LICENSE.txt drallen.html drallen.js drallen.wasm " ] ||
    { echo "$zip holds: $listed" >&2; exit 1; }
grep -q "SGI FREE SOFTWARE LICENSE B" GLU-LICENSE.txt
echo "$zip: $(wc -c <"$zip") bytes; drallen.js $(wc -c <drallen.js), drallen.wasm $(wc -c <drallen.wasm), drallen.html $(wc -c <drallen.html)"
