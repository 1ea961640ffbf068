#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds Drallen for another Debian architecture with its cross compiler and that architecture's
# libraries beside the host's (dpkg --add-architecture), warnings as errors, and checks the
# program's hardening. With "run" it then runs the program on a virtual display (natively, or
# under qemu-user) and the whole suite, the end-to-end tests starting the program the same way.
# Meant for a clean root (scripts/clean-root.sh cross RELEASE ARCH): it adds an architecture.
# Usage: scripts/cross-test.sh arm64|i386|armhf|armel|ppc64el|riscv64|s390x [run|build]
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/common.sh

arch=$1
mode=${2:-run}
case $arch in
arm64) triplet=aarch64-linux-gnu emulator=(qemu-aarch64-static -L /) ;;
i386) triplet=i686-linux-gnu emulator=() ;;
armhf) triplet=arm-linux-gnueabihf emulator=(qemu-arm-static -L /) ;;
armel) triplet=arm-linux-gnueabi emulator=(qemu-arm-static -L /) ;;
ppc64el) triplet=powerpc64le-linux-gnu emulator=(qemu-ppc64le-static -L /) ;;
riscv64) triplet=riscv64-linux-gnu emulator=(qemu-riscv64-static -L /) ;;
s390x) triplet=s390x-linux-gnu emulator=(qemu-s390x-static -L /) ;;
*) echo "usage: $0 arm64|i386|armhf|armel|ppc64el|riscv64|s390x [run|build]" >&2; exit 2 ;;
esac

dpkg --print-foreign-architectures | grep -qx "$arch" || dpkg --add-architecture "$arch"
# The tools run on the host; the libraries are the target's. Classic libsdl1.2-dev cannot be
# installed for two architectures at once, so the host gets none.
host=(cmake make "g++-$triplet" tmux sway grim xkb-data x11-xkb-utils desktop-file-utils
    appstream groff-base binutils file)
[ ${#emulator[@]} -eq 0 ] || host+=(qemu-user-static)
target=()
configure=()
# The X server the tests and the program draw on is of the program's own byte order: Mesa's
# software GLX writes its picture in the client's byte order into an image of the server's, so
# a big-endian program on a little-endian server shows wrong colours. s390x gets the Xvfb of
# s390x, run under qemu (with no Xorg of its kind beside it, the tests that need one are left
# out); elsewhere the host's Xvfb and Xorg.
if [ "$arch" = s390x ]; then
    host+=(xserver-common iproute2)
    target+=(xvfb:s390x)
    configure+=(-DDRALLEN_REQUIRE_XORG_TESTS=OFF)
else
    host+=(xvfb xserver-xorg-core xserver-xorg-video-dummy)
fi
for p in libsdl1.2-dev libx11-dev libgl-dev libglu1-mesa-dev libgl1-mesa-dri libgtest-dev \
    libxtst-dev libxdamage-dev libwayland-dev libxkbcommon-dev libegl1 libegl-mesa0 \
    libsdl1.2-compat; do
    target+=("$p:$arch")
done
install_missing "${host[@]}" "${target[@]}"

if [ "$arch" = s390x ] && [ "${3:-}" != own-network ]; then
    # Under qemu the server cannot make its abstract socket, and it reads the keymaps xkbcomp
    # compiles for it in its own byte order: s390x's xkbcomp, run under qemu, stands in for
    # the host's (setxkbmap's uploads go over the X protocol, which any byte order speaks).
    folder=$PWD/build/s390x-x
    rm -rf "$folder" && mkdir -p "$folder/bin"
    (cd "$folder" && apt-get download -qq x11-xkb-utils:s390x libxkbfile1:s390x 2>/dev/null)
    for deb in "$folder"/*.deb; do dpkg-deb -x "$deb" "$folder/root"; done
    dpkg-divert --local --rename --add /usr/bin/xkbcomp >/dev/null
    printf '#!/bin/sh\nexec %s -E LD_LIBRARY_PATH=%s %s "$@"\n' "${emulator[*]}" \
        "$folder/root/usr/lib/s390x-linux-gnu" "$folder/root/usr/bin/xkbcomp" >/usr/bin/xkbcomp
    # Without the abstract socket, a server's Unix socket does not keep the next server from
    # taking its display number (it replaces the socket file): its TCP port does.
    printf '#!/bin/sh\nexec %s /usr/bin/Xvfb "$@" -nolisten local -listen tcp\n' \
        "${emulator[*]}" >"$folder/bin/Xvfb"
    chmod +x /usr/bin/xkbcomp "$folder/bin/Xvfb"
    export PATH=$folder/bin:$PATH
    # A client tries a display's abstract socket first, and another X server in this network
    # namespace (a root's beside this one) may hold the abstract name of this one's number: the
    # build and the tests get a network namespace of their own, where there is no other.
    exec unshare --net sh -c 'ip link set lo up && exec "$0" "$@"' "$0" "$arch" "$mode" own-network
fi
# armhf's llvmpipe lights wrongly under qemu (with every CPU model and llvmpipe setting tried;
# armel's, the same Mesa and LLVM, is right): Mesa's softpipe draws for it, and lights right.
[ "$arch" != armhf ] || export GALLIUM_DRIVER=softpipe

cmake --preset "$arch" ${configure[@]+"${configure[@]}"}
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
