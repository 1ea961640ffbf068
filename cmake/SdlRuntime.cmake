# SPDX-License-Identifier: MIT
# Which SDL 1.2 a shared library is, read from the library itself: the classic one, or
# sdl12-compat, and then what it runs on (SDL2, or sdl2-compat on SDL3).

# Sets OUT_KIND to "classic" or "sdl12-compat" and OUT_TEXT to a line saying so.
function(sdl12_runtime library out_kind out_text)
  file(REAL_PATH "${library}" real)
  file(STRINGS "${real}" compat REGEX "^SDL12COMPAT_GetWindow$" LIMIT_COUNT 1)
  if(NOT compat)
    set(${out_kind} classic PARENT_SCOPE)
    set(${out_text} "classic SDL 1.2 (${real})" PARENT_SCOPE)
    return()
  endif()
  # sdl12-compat opens SDL2 by its soname when it starts, as the loader finds it.
  get_filename_component(folder "${real}" DIRECTORY)
  find_library(sdl2 NAMES libSDL2-2.0.so.0 HINTS "${folder}/.." "${folder}" NO_CACHE)
  if(NOT sdl2)
    set(below "SDL2, which is not installed")
  else()
    file(REAL_PATH "${sdl2}" sdl2)
    file(STRINGS "${sdl2}" on_sdl3 REGEX "^libSDL3[.]so[.]0$" LIMIT_COUNT 1)
    if(on_sdl3)
      find_library(sdl3 NAMES libSDL3.so.0 HINTS "${folder}/.." "${folder}" NO_CACHE)
      if(sdl3)
        file(REAL_PATH "${sdl3}" sdl3)
      endif()
      set(below "sdl2-compat (${sdl2}) on SDL3 (${sdl3})")
    else()
      set(below "SDL2 (${sdl2})")
    endif()
  endif()
  set(${out_kind} sdl12-compat PARENT_SCOPE)
  set(${out_text} "sdl12-compat (${real}) on ${below}" PARENT_SCOPE)
endfunction()
