# SPDX-License-Identifier: MIT
# cmake -DSOURCE=library_glemu.js -DPATCH=... -DVERSION_FILE=... -DOUTPUT=... -P PatchEmulation.cmake
# Copies Emscripten's GL emulation and applies the project's patch to the copy, only where it is
# the very file the patch was made for.
set(patched_version 3.1.6)
set(patched_sha256 4800494f0375421d8c61a4e6d81bedf5350ab1ba398b77a18682a37f010770f2)
file(STRINGS ${VERSION_FILE} version LIMIT_COUNT 1)
file(SHA256 ${SOURCE} sha256)
if(NOT version STREQUAL patched_version OR NOT sha256 STREQUAL patched_sha256)
  message(FATAL_ERROR "The mends of Emscripten's GL emulation are for emscripten ${patched_version} "
    "as Debian 12 packages it (library_glemu.js with SHA-256 ${patched_sha256}); this is "
    "emscripten ${version} with ${sha256}: build with Debian 12's emscripten, or make the patch "
    "anew for this one.")
endif()
find_program(PATCH_PROGRAM patch REQUIRED)
file(COPY_FILE ${SOURCE} ${OUTPUT}.part)
execute_process(COMMAND ${PATCH_PROGRAM} --batch --quiet --fuzz=0 ${OUTPUT}.part ${PATCH}
  RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "The GL emulation's patch did not apply to ${SOURCE}")
endif()
file(RENAME ${OUTPUT}.part ${OUTPUT})
