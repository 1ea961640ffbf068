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
# Its quadrics' glBegin, glEnd, glNormal3f and glVertex3f go to src/web_batch.cpp, which draws a
# whole sphere at once: the emulation would make an upload and a draw of every strip.
add_library(glu STATIC ${GLU_SOURCE}/src/libutil/quad.c ${GLU_SOURCE}/src/libutil/project.c
  ${PROJECT_SOURCE_DIR}/src/web_batch.cpp)
target_include_directories(glu SYSTEM PUBLIC ${GLU_SOURCE}/include
  PRIVATE ${GLU_SOURCE}/src/include ${PROJECT_SOURCE_DIR}/src)
set_source_files_properties(${GLU_SOURCE}/src/libutil/quad.c ${GLU_SOURCE}/src/libutil/project.c
  PROPERTIES COMPILE_OPTIONS -w) # not the program's code
set_source_files_properties(${GLU_SOURCE}/src/libutil/quad.c PROPERTIES COMPILE_DEFINITIONS
  DRALLEN_GATHER_GLU COMPILE_OPTIONS "-w;-include;${PROJECT_SOURCE_DIR}/src/web_batch.h")
# The licence GLU's files carry, beside the page.
file(READ ${GLU_SOURCE}/src/libutil/quad.c glu_head LIMIT 2000)
string(REGEX MATCH "/[*](.*)[*]/" glu_licence "${glu_head}")
string(REGEX REPLACE "\n ?[*] ?" "\n" glu_licence "${CMAKE_MATCH_1}")
string(STRIP "${glu_licence}" glu_licence)
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/GLU-LICENSE.txt
  "GLU's quadrics and projections (Mesa GLU 9.0.2, src/libutil/quad.c and project.c) are built\n"
  "into drallen.wasm under this licence:\n\n${glu_licence}\n")

# The faults of Emscripten's libraries, mended by a patch to a copy of each in the build tree,
# which the link takes in place of the library itself. The patches are for these very files:
# another emscripten is refused, not patched by guesswork.
#   library_glemu.js, the GL emulation: positional lights taken as directional, no glMaterialf;
#     its warnings on the program's standard error; every light's and material's uniform sent
#     again at every draw, though a program keeps them. (GLU's strips and normals go to the gathering,
#     never to the emulation's immediate mode.)
#   library_sdl.js: a key's scancode taken from its key code, which a layout without Latin
#     letters does not give, in place of its place; a line on the program's standard output at
#     SDL_Quit.
#   library_async.js: the program's exit, thrown through the code it rewinds after a wait for
#     the browser, left as an uncaught rejection, which firefox reports whatever the page does.
set(patched_libraries "")
foreach(library_and_hash IN ITEMS
    "library_glemu.js 4800494f0375421d8c61a4e6d81bedf5350ab1ba398b77a18682a37f010770f2"
    "library_sdl.js b620b309f750389bd03248b1f44b7411e74b0923466855ac870257d04dc4965e"
    "library_async.js ee2d5749b50aeff89391da54db7eda9c7feeab3d3cf877feaa8958c2e63df2d8")
  separate_arguments(library_and_hash)
  list(GET library_and_hash 0 library)
  list(GET library_and_hash 1 sha256)
  string(REGEX REPLACE "^library_(.*)[.]js$" "\\1" short ${library})
  set(patch ${PROJECT_SOURCE_DIR}/web/${short}.patch)
  set(copy ${CMAKE_CURRENT_BINARY_DIR}/${library})
  add_custom_command(OUTPUT ${copy}
    COMMAND ${CMAKE_COMMAND} -DSOURCE=${EMSCRIPTEN_ROOT_PATH}/src/${library} -DSHA256=${sha256}
      -DPATCH=${patch} -DVERSION_FILE=${EMSCRIPTEN_ROOT_PATH}/emscripten-version.txt
      -DOUTPUT=${copy} -P ${PROJECT_SOURCE_DIR}/cmake/PatchLibrary.cmake
    DEPENDS ${EMSCRIPTEN_ROOT_PATH}/src/${library} ${patch}
      ${PROJECT_SOURCE_DIR}/cmake/PatchLibrary.cmake VERBATIM)
  list(APPEND patched_libraries ${copy})
endforeach()
add_custom_target(patched_libraries DEPENDS ${patched_libraries})

# SDL 1.2's range of symbols for keys with characters off ASCII, which Emscripten's SDL headers
# lack: there its symbols in that range are the browser's codes of keys it did not map.
set(web_definitions SDLK_WORLD_0=160 SDLK_WORLD_95=255)
