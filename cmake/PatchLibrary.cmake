# SPDX-License-Identifier: MIT
# cmake -DSOURCE=library.js -DSHA256=... -DPATCH=... -DVERSION_FILE=... -DOUTPUT=... -P PatchLibrary.cmake
# Copies one of Emscripten's JavaScript libraries and applies the project's patch to the copy,
# only where it is the very file the patch was made for.
set(patched_version 3.1.6)
file(STRINGS ${VERSION_FILE} version LIMIT_COUNT 1)
file(SHA256 ${SOURCE} sha256)
get_filename_component(name ${SOURCE} NAME)
if(NOT version STREQUAL patched_version OR NOT sha256 STREQUAL SHA256)
  message(FATAL_ERROR "The mends of Emscripten's ${name} are for emscripten ${patched_version} as "
    "Debian 12 packages it (SHA-256 ${SHA256}); this is emscripten ${version}, its ${name} with "
    "SHA-256 ${sha256}: build with Debian 12's emscripten, or make the patch anew for this one.")
endif()
find_program(PATCH_PROGRAM patch REQUIRED)
file(COPY_FILE ${SOURCE} ${OUTPUT}.part)
execute_process(COMMAND ${PATCH_PROGRAM} --batch --quiet --fuzz=0 ${OUTPUT}.part ${PATCH}
  RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "The patch ${PATCH} did not apply to ${SOURCE}")
endif()
file(RENAME ${OUTPUT}.part ${OUTPUT})
