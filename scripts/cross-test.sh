#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds Drallen for another Debian architecture with its cross compiler and that architecture's
# libraries beside the host's (dpkg --add-architecture), warnings as errors, and checks the
# program's hardening. With "run" it then runs the program on a virtual display (natively, or
# under qemu-user) and the whole suite, the end-to-end tests starting the program the same way.
# Meant for a clean root (scripts/clean-root.sh cross RELEASE ARCH): it adds an architecture.
# Usage: scripts/cross-test.sh arm64|i386|armhf [run|build]
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/common.sh

arch=$1
mode=${2:-run}
case $arch in
arm64) triplet=aarch64-linux-gnu emulator=(qemu-aarch64-static -L /) ;;
i386) triplet=i686-linux-gnu emulator=() ;;
armhf) triplet=arm-linux-gnueabihf emulator=(qemu-arm-static -L /) ;;
*) echo "usage: $0 arm64|i386|armhf [run|build]" >&2; exit 2 ;;
esac

dpkg --print-foreign-architectures | grep -qx "$arch" || dpkg --add-architecture "$arch"
# The tools run on the host; the libraries are the target's. Classic libsdl1.2-dev cannot be
# installed for two architectures at once, so the host gets none.
host=(cmake make "g++-$triplet" xvfb xserver-xorg-core xserver-xorg-video-dummy tmux sway grim xkb-data
    x11-xkb-utils desktop-file-utils appstream
    groff-base binutils file)
[ ${#emulator[@]} -eq 0 ] || host+=(qemu-user-static)
target=()
for p in libsdl1.2-dev libx11-dev libgl-dev libglu1-mesa-dev libgl1-mesa-dri libgtest-dev \
    libxtst-dev libxdamage-dev libwayland-dev libxkbcommon-dev libegl1 libegl-mesa0 \
    libsdl1.2-compat; do
    target+=("$p:$arch")
done
install_missing "${host[@]}" "${target[@]}"

cmake --preset "$arch"
cmake --build --preset "$arch" --parallel "$(nproc)"
scripts/check-hardening.sh "build/$arch/drallen"
file "build/$arch/drallen"
[ "$mode" = run ] || exit 0

# The program as a person starts it: the version line and a rate line; the suite's end-to-end
# tests then look at the spheres it draws.
start_virtual_display
export LIBGL_ALWAYS_SOFTWARE=1
out=build/$arch/drallen-output.txt
run_for 10 ${emulator[@]+"${emulator[@]}"} "build/$arch/drallen" >"$out"
cat "$out"
[ "$status" -eq 0 ] && grep -q '^Frames al secondo = ' "$out"
ctest --preset "$arch" --parallel "$(nproc)"
