# SPDX-License-Identifier: MIT
# What a Windows user unpacks from the zip: the program, SDL.dll beside it, the licences and a
# short text on running it. Nothing else is needed on the machine.
find_file(SDL_DLL SDL.dll PATH_SUFFIXES bin REQUIRED)
get_filename_component(sdl_prefix "${SDL_DLL}/../.." ABSOLUTE)
set(SDL_LICENCE "${sdl_prefix}/share/licenses/SDL/COPYING.txt")
if(NOT EXISTS "${SDL_LICENCE}")
  message(FATAL_ERROR "No SDL licence at ${SDL_LICENCE}: build SDL with scripts/windows-sdl.sh")
endif()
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
