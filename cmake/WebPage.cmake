# SPDX-License-Identifier: MIT
# The page itself: the program linked for the browser into the project's own page, the static
# files that go on a web server, their zip, and the browser tests.
add_dependencies(drallen patched_libraries)
set_target_properties(drallen PROPERTIES SUFFIX .html)
# The page with the program's own icon in it, as a data address: no request, no file beside it.
file(READ ${PROJECT_SOURCE_DIR}/data/drallen.svg icon)
string(REGEX REPLACE "<[?!][^>]*>" "" icon "${icon}")
string(REGEX REPLACE "[\n ]+" " " icon "${icon}")
string(STRIP "${icon}" icon)
foreach(pair IN ITEMS "%;%25" "#;%23" "<;%3C" ">;%3E" "\";'")
  list(GET pair 0 from)
  list(GET pair 1 to)
  string(REPLACE "${from}" "${to}" icon "${icon}")
endforeach()
set(DRALLEN_ICON "${icon}")
set(page_shell ${CMAKE_CURRENT_BINARY_DIR}/page.html)
configure_file(${PROJECT_SOURCE_DIR}/web/page.html ${page_shell} @ONLY)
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
