# SPDX-License-Identifier: MIT
# Hardening for optimised builds, as distributions build their packages: position-independent,
# stack protector, control-flow protection, checked libc calls, full RELRO. Each flag is added
# only where the compiler takes it and the build's own flags (a distribution's) do not set it.
include(CheckCXXCompilerFlag)
include(CheckCXXSourceCompiles)
include(CheckLinkerFlag)
include(CheckPIESupported)

check_pie_supported()
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

string(TOUPPER "${CMAKE_BUILD_TYPE}" build_type)
set(build_flags "${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${build_type}}")
set(build_link_flags "${CMAKE_EXE_LINKER_FLAGS} ${CMAKE_EXE_LINKER_FLAGS_${build_type}}")

# Optimised whether by build type (Release, RelWithDebInfo) or by the flags alone (None).
if(NOT build_flags MATCHES "(^| )-O[1-3s]( |$)" OR DRALLEN_SANITIZE)
  return()
endif()

function(harden_compile flag set_by)
  string(MAKE_C_IDENTIFIER "compiler_takes${flag}" takes)
  if(NOT build_flags MATCHES "${set_by}")
    set(CMAKE_REQUIRED_FLAGS -Wall) # as the project compiles: -Werror=format-security needs it
    check_cxx_compiler_flag(${flag} ${takes})
    if(${takes})
      add_compile_options(${flag})
    endif()
  endif()
endfunction()

function(harden_link flag set_by)
  string(MAKE_C_IDENTIFIER "linker_takes${flag}" takes)
  if(NOT build_link_flags MATCHES "${set_by}")
    check_linker_flag(CXX "LINKER:${flag}" ${takes})
    if(${takes})
      add_link_options("LINKER:${flag}")
    endif()
  endif()
endfunction()

harden_compile(-fstack-protector-strong "-fstack-protector")
# MinGW's __stack_chk_fail is in libssp, which the compiler does not link by itself: linked
# statically, so that the zip needs no libssp-0.dll.
if(MINGW AND NOT build_flags MATCHES "-fstack-protector")
  link_libraries(-l:libssp.a)
endif()
harden_compile(-fcf-protection "-fcf-protection") # x86 only: GCC refuses it on aarch64
harden_compile(-Werror=format-security "format-security")
harden_link(-z,relro "relro")
harden_link(-z,now "(-z,|-z )now|bindnow")

# Some toolchains define _FORTIFY_SOURCE themselves, at level 3; a second definition clashes.
set(CMAKE_REQUIRED_FLAGS "${CMAKE_CXX_FLAGS_${build_type}}")
check_cxx_source_compiles("#ifndef _FORTIFY_SOURCE\n#error unset\n#endif\nint main() {}"
  fortify_already_set)
unset(CMAKE_REQUIRED_FLAGS)
if(NOT fortify_already_set)
  add_compile_definitions(_FORTIFY_SOURCE=2)
endif()
