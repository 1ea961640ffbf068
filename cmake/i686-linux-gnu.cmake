# SPDX-License-Identifier: MIT
# Cross build for i386 Debian. An x86-64 kernel runs i386 programs itself: no emulator.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(triplet i686-linux-gnu)
set(multiarch i386-linux-gnu) # Debian names the folder for the architecture
include(${CMAKE_CURRENT_LIST_DIR}/DebianCross.cmake)
