# SPDX-License-Identifier: MIT
# Cross build for armel (32-bit ARM, soft float) Debian.
set(CMAKE_SYSTEM_PROCESSOR arm)
set(triplet arm-linux-gnueabi)
set(multiarch arm-linux-gnueabi)
include(${CMAKE_CURRENT_LIST_DIR}/DebianCross.cmake)
# The tests, and the program they start, run under qemu-user; no binfmt handler is needed.
find_program(QEMU NAMES qemu-arm-static qemu-arm REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${QEMU} -L /)
