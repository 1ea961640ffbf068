# SPDX-License-Identifier: MIT
# Cross build for riscv64 (64-bit RISC-V) Debian.
set(CMAKE_SYSTEM_PROCESSOR riscv64)
set(triplet riscv64-linux-gnu)
set(multiarch riscv64-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/DebianCross.cmake)
# The tests, and the program they start, run under qemu-user; no binfmt handler is needed.
find_program(QEMU NAMES qemu-riscv64-static qemu-riscv64 REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${QEMU} -L /)
