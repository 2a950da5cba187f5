# SPDX-License-Identifier: MIT
# The hardening a Debian package built with hardening=+all gets, on this
# project's own targets: fortified libc calls (optimized builds), the strong
# stack protector, stack clash protection, control-flow protection, a
# read-only relocation table bound at start (relro, now) and a
# position-independent program. A flag the user's own flags already decide
# (CFLAGS, CXXFLAGS, LDFLAGS or the CMAKE_*_FLAGS cache) is left to them, so
# `-U_FORTIFY_SOURCE`, `-fno-stack-protector`, `-Wl,-z,lazy` or `-no-pie`
# there win. HC_HARDEN=OFF leaves all of it out.
#
# Besides, no build folder enters a binary: the source and build folders are
# mapped to "." in debug information and file macros (-ffile-prefix-map),
# so two builds of one tree in different folders give the same bytes.
option(HC_HARDEN "Build with the hardening flags of Debian's hardening=+all" ON)

set(HC_PREFIX_MAP_OPTIONS -ffile-prefix-map=${PROJECT_SOURCE_DIR}=.
    -ffile-prefix-map=${PROJECT_BINARY_DIR}=.)
list(APPEND HC_COMPILE_OPTIONS ${HC_PREFIX_MAP_OPTIONS})
set(HC_HARDEN_COMPILE_OPTIONS)
set(HC_HARDEN_LINK_OPTIONS)
if(HC_HARDEN)
  include(CheckCCompilerFlag)
  include(CheckPIESupported)
  string(TOUPPER "${CMAKE_BUILD_TYPE}" hc_type)
  set(hc_user "${CMAKE_C_FLAGS} ${CMAKE_CXX_FLAGS} ${CMAKE_C_FLAGS_${hc_type}}")
  string(APPEND hc_user " ${CMAKE_CXX_FLAGS_${hc_type}}")
  set(hc_user_link "${CMAKE_EXE_LINKER_FLAGS} ${CMAKE_SHARED_LINKER_FLAGS}")
  string(APPEND hc_user_link " ${CMAKE_MODULE_LINKER_FLAGS}")

  # Fortification needs the optimizer, and the sanitizers replace the calls
  # it would check; a compiler that defines it itself is undefined first.
  if(NOT hc_user MATCHES "_FORTIFY_SOURCE" AND hc_user MATCHES "(^| )-O[1-9sgz]" AND NOT HC_SANITIZE)
    list(APPEND HC_HARDEN_COMPILE_OPTIONS -U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=2)
  endif()
  if(NOT hc_user MATCHES "-f(no-)?stack-protector")
    list(APPEND HC_HARDEN_COMPILE_OPTIONS -fstack-protector-strong)
  endif()
  foreach(flag IN ITEMS stack-clash-protection cf-protection)
    string(MAKE_C_IDENTIFIER "HC_HAS_${flag}" has)
    check_c_compiler_flag(-f${flag} ${has})
    if(${has} AND NOT hc_user MATCHES "-f(no-)?${flag}")
      list(APPEND HC_HARDEN_COMPILE_OPTIONS -f${flag})
    endif()
  endforeach()
  if(NOT hc_user_link MATCHES "relro")
    list(APPEND HC_HARDEN_LINK_OPTIONS LINKER:-z,relro)
  endif()
  if(NOT hc_user_link MATCHES "-z,?(now|lazy)")
    list(APPEND HC_HARDEN_LINK_OPTIONS LINKER:-z,now)
  endif()
  if(NOT hc_user_link MATCHES "-no-pie")
    check_pie_supported()
    set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  endif()
  list(APPEND HC_COMPILE_OPTIONS ${HC_HARDEN_COMPILE_OPTIONS})
  list(APPEND HC_LINK_OPTIONS ${HC_HARDEN_LINK_OPTIONS})
endif()
