#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds SDL 1.2 for Windows (MinGW-w64, x86_64) from Debian's own source package, once, into
# build/windows-sdl/prefix, where the windows preset finds it. Debian has no SDL 1.2 for MinGW as
# a binary package. The source package is the one pinned below, checked against the registry's
# signed index by apt-get and against the hash pinned here.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/common.sh

version=1.2.15+dfsg2-8
orig_sha256=ec4d5ea4714b92f840aafcf8c759cf7914827f632e19f42b18ba6f6489f0f5e9
work=$PWD/build/windows-sdl
prefix=$work/prefix
[ -f "$prefix/lib/libSDL.dll.a" ] && [ -f "$prefix/bin/SDL.dll" ] && exit 0

install_missing "${WINDOWS_PACKAGES[@]}"
rm -rf "$work/source" && mkdir -p "$work/source"
debian_source_index "$work"
(cd "$work/source" && apt-get "${apt_here[@]}" source -qq "libsdl1.2=$version")
echo "$orig_sha256  $work/source/libsdl1.2_1.2.15+dfsg2.orig.tar.gz" | sha256sum -c --quiet
cd "$work/source"/libsdl1.2-1.2.15+dfsg2
# SDLmain leaves the standard streams alone: the program attaches them to its console itself.
./configure --host=x86_64-w64-mingw32 --prefix="$prefix" --disable-stdio-redirect >/dev/null
make -j"$(nproc)" >"$work/make.log" 2>&1 || { cat "$work/make.log"; exit 1; }
make install >>"$work/make.log" 2>&1
mkdir -p "$prefix/share/licenses/SDL"
cp COPYING "$prefix/share/licenses/SDL/COPYING.txt"
x86_64-w64-mingw32-strip --strip-unneeded "$prefix/bin/SDL.dll"
