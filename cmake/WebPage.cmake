# SPDX-License-Identifier: MIT
# The page itself: the program linked for the browser into the project's own page, the static
# files that go on a web server, their zip, and the browser tests.
add_dependencies(drallen patched_libraries)
set_target_properties(drallen PROPERTIES SUFFIX .html)
set(page_shell ${PROJECT_SOURCE_DIR}/web/page.html)
# Asyncify: the loop stays the program's own, and gives the browser its turn at each frame. Only
# the loop is unwound there (frame_shown is inlined into it, unless unoptimised): the other
# functions are left as they are, and the wasm is 40% smaller. The runtime ends with the
# program, so that its exit status reaches the page.
file(GENERATE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/asyncify-only.json
  CONTENT "[\"main\"$<$<CONFIG:Debug>:, \"frame_shown()\">]\n")
target_link_options(drallen PRIVATE -sLEGACY_GL_EMULATION=1 -sASYNCIFY=1
  -sASYNCIFY_ONLY=@${CMAKE_CURRENT_BINARY_DIR}/asyncify-only.json -sEXIT_RUNTIME=1
  -sMINIFY_HTML=0 --shell-file ${page_shell})
foreach(library IN LISTS patched_libraries)
  target_link_options(drallen PRIVATE "SHELL:--js-library ${library}")
endforeach()
set_property(TARGET drallen APPEND PROPERTY LINK_DEPENDS ${patched_libraries} ${page_shell}
  ${CMAKE_CURRENT_BINARY_DIR}/asyncify-only.json)

set(page_files ${CMAKE_CURRENT_BINARY_DIR}/drallen.html ${CMAKE_CURRENT_BINARY_DIR}/drallen.js
  ${CMAKE_CURRENT_BINARY_DIR}/drallen.wasm)
install(FILES ${page_files} DESTINATION .)
install(FILES LICENSE DESTINATION . RENAME LICENSE.txt)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/GLU-LICENSE.txt DESTINATION .)
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_VENDOR "The Drallen authors")
set(CPACK_SYSTEM_NAME web)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
include(CPack)

include(CTest)
if(BUILD_TESTING)
  add_subdirectory(tests/web)
endif()
