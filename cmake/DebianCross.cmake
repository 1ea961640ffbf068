# SPDX-License-Identifier: MIT
# What every Debian cross toolchain here shares: Debian's cross compilers for `triplet`, and the
# target architecture's libraries installed beside the host's (dpkg --add-architecture), in the
# multiarch folder `multiarch` (the triplet itself, but for i386).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${triplet}-gcc)
set(CMAKE_CXX_COMPILER ${triplet}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${multiarch})
# "/" as well: the SDL headers are in /usr/include/SDL, for every architecture.
set(CMAKE_FIND_ROOT_PATH /usr/${triplet} /)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
