# SPDX-License-Identifier: MIT
# The page: drallen.html with its .js and .wasm, on Emscripten's SDL 1.2 and its emulation of
# fixed-function GL, with GLU's own quadrics and projections, and the emulation's faults mended
# in a patched copy built in.
set(GLU_SOURCE "${PROJECT_SOURCE_DIR}/build/web-glu/glu-9.0.2" CACHE PATH
  "GLU 9.0.2 from Debian's source package (scripts/web-glu.sh)")
if(NOT EXISTS "${GLU_SOURCE}/src/libutil/quad.c")
  message(FATAL_ERROR "No GLU source at ${GLU_SOURCE}: unpack it with scripts/web-glu.sh")
endif()
enable_language(C)
add_library(glu STATIC ${GLU_SOURCE}/src/libutil/quad.c ${GLU_SOURCE}/src/libutil/project.c)
target_include_directories(glu SYSTEM PUBLIC ${GLU_SOURCE}/include
  PRIVATE ${GLU_SOURCE}/src/include)
target_compile_options(glu PRIVATE -w) # not the program's code
# The licence GLU's files carry, beside the page.
file(READ ${GLU_SOURCE}/src/libutil/quad.c glu_head LIMIT 2000)
string(REGEX MATCH "/[*](.*)[*]/" glu_licence "${glu_head}")
string(REGEX REPLACE "\n ?[*] ?" "\n" glu_licence "${CMAKE_MATCH_1}")
string(STRIP "${glu_licence}" glu_licence)
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/GLU-LICENSE.txt
  "GLU's quadrics and projections (Mesa GLU 9.0.2, src/libutil/quad.c and project.c) are built\n"
  "into drallen.wasm under this licence:\n\n${glu_licence}\n")

# The emulation's faults, mended by a patch to a copy of it in the build tree. The patch is for
# this one emulation: another emscripten is refused, not patched by guesswork.
set(emulation_source ${EMSCRIPTEN_ROOT_PATH}/src/library_glemu.js)
set(emulation_copy ${CMAKE_CURRENT_BINARY_DIR}/library_glemu.js)
add_custom_command(OUTPUT ${emulation_copy}
  COMMAND ${CMAKE_COMMAND} -DSOURCE=${emulation_source} -DPATCH=${PROJECT_SOURCE_DIR}/web/gl-emulation.patch
    -DVERSION_FILE=${EMSCRIPTEN_ROOT_PATH}/emscripten-version.txt -DOUTPUT=${emulation_copy}
    -P ${PROJECT_SOURCE_DIR}/cmake/PatchEmulation.cmake
  DEPENDS ${emulation_source} ${PROJECT_SOURCE_DIR}/web/gl-emulation.patch
    ${PROJECT_SOURCE_DIR}/cmake/PatchEmulation.cmake VERBATIM)
add_custom_target(gl_emulation DEPENDS ${emulation_copy})

# SDL 1.2's range of symbols for keys with characters off ASCII, which Emscripten's SDL headers
# lack: there its symbols in that range are the browser's codes of keys it did not map.
set(web_definitions SDLK_WORLD_0=160 SDLK_WORLD_95=255)
