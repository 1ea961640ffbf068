# SPDX-License-Identifier: MIT
# Cross build for ppc64el (64-bit POWER, little-endian) Debian.
set(CMAKE_SYSTEM_PROCESSOR ppc64le)
set(triplet powerpc64le-linux-gnu)
set(multiarch powerpc64le-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/DebianCross.cmake)
# The tests, and the program they start, run under qemu-user; no binfmt handler is needed.
find_program(QEMU NAMES qemu-ppc64le-static qemu-ppc64le REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${QEMU} -L /)
