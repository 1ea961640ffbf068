#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Unpacks GLU's quadrics and projections from Debian's own source package, once, into
# build/web-glu, where the web preset builds them with the page: Emscripten's GLU has no
# quadrics, and its look-at and perspective do not multiply the matrix as GLU's do. The source is
# the one pinned below, checked against the registry's signed index and the hash pinned here.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/common.sh

version=9.0.2-1.1
orig_sha256=24effdfb952453cc00e275e1c82ca9787506aba0282145fff054498e60e19a65
work=$PWD/build/web-glu
[ -f "$work/glu-9.0.2/src/libutil/quad.c" ] && exit 0

install_missing dpkg-dev
rm -rf "$work" && mkdir -p "$work"
tarball=$(debian_orig_tarball "libglu=$version" "$orig_sha256" "$work")
tar -C "$work" -xzf "$tarball"
