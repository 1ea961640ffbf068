# SPDX-License-Identifier: MIT
# What a Windows user unpacks from the zip: the program, SDL.dll beside it, the licences and a
# short text on running it. Nothing else is needed on the machine.
find_file(SDL_DLL SDL.dll PATH_SUFFIXES bin REQUIRED)
get_filename_component(sdl_prefix "${SDL_DLL}/../.." ABSOLUTE)
set(SDL_LICENCE "${sdl_prefix}/share/licenses/SDL/COPYING.txt")
if(NOT EXISTS "${SDL_LICENCE}")
  message(FATAL_ERROR "No SDL licence at ${SDL_LICENCE}: build SDL with scripts/windows-sdl.sh")
endif()
# The program's icon in the sizes Windows uses, drawn from the desktop's, and its version
# resource: both built into drallen.exe.
enable_language(RC)
find_program(RSVG_CONVERT rsvg-convert REQUIRED)
find_program(ICOTOOL icotool REQUIRED)
set(icon_pngs "")
foreach(size IN ITEMS 16 24 32 48 64 128 256)
  set(png ${CMAKE_CURRENT_BINARY_DIR}/icon-${size}.png)
  add_custom_command(OUTPUT ${png}
    COMMAND ${RSVG_CONVERT} -w ${size} -h ${size} -o ${png} ${PROJECT_SOURCE_DIR}/data/drallen.svg
    DEPENDS ${PROJECT_SOURCE_DIR}/data/drallen.svg VERBATIM)
  if(size EQUAL 256)
    list(APPEND icon_pngs --raw=${png}) # stored as PNG, as Windows keeps its largest
  else()
    list(APPEND icon_pngs ${png})
  endif()
  list(APPEND icon_files ${png})
endforeach()
set(DRALLEN_ICON ${CMAKE_CURRENT_BINARY_DIR}/drallen.ico)
add_custom_command(OUTPUT ${DRALLEN_ICON}
  COMMAND ${ICOTOOL} -c -o ${DRALLEN_ICON} ${icon_pngs}
  DEPENDS ${icon_files} VERBATIM)
configure_file(data/drallen.rc.in ${CMAKE_CURRENT_BINARY_DIR}/drallen.rc @ONLY)
set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/drallen.rc PROPERTIES
  OBJECT_DEPENDS ${DRALLEN_ICON})
target_sources(drallen PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/drallen.rc)

install(TARGETS drallen RUNTIME DESTINATION .)
install(FILES ${SDL_DLL} DESTINATION .)
install(FILES LICENSE DESTINATION . RENAME LICENSE.txt)
install(FILES ${SDL_LICENCE} DESTINATION . RENAME SDL-LICENSE.txt)
install(FILES data/README-windows.txt DESTINATION . RENAME README.txt)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_VENDOR "The Drallen authors")
set(CPACK_SYSTEM_NAME windows-x86_64)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
