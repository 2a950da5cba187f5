# SPDX-License-Identifier: MIT
# Run by cpack once the components are staged, before it packs them
# (CPACK_PRE_BUILD_SCRIPTS): the shared library about to be packed must
# export exactly the symbols of cmake/debian/symbols, each with the version
# that brought it. dpkg-gensymbols -c4 fails on a symbol added, removed or
# changed without the file saying so. Without dpkg-gensymbols (dpkg-dev) or
# a shared library there is nothing to check.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()
find_program(HC_GENSYMBOLS dpkg-gensymbols)
file(GLOB_RECURSE libraries LIST_DIRECTORIES false "${CPACK_TEMPORARY_DIRECTORY}/*/libhccommon.so.*.*")
if(NOT HC_GENSYMBOLS OR NOT libraries)
  return()
endif()
set(package ${CPACK_DEBIAN_RUNTIME_PACKAGE_NAME})
set(work "${CPACK_TEMPORARY_DIRECTORY}/symbols-check")
file(MAKE_DIRECTORY "${work}/debian")
file(WRITE "${work}/debian/control" "Source: hcsend\n\nPackage: ${package}\nArchitecture: any\n")
foreach(library IN LISTS libraries)
  if(IS_SYMLINK "${library}")
    continue()
  endif()
  execute_process(COMMAND ${HC_GENSYMBOLS} -c4 -p${package} -v${CPACK_PACKAGE_VERSION}
                          -I${CPACK_HC_SYMBOLS_FILE} -e${library} -O${work}/symbols
                  WORKING_DIRECTORY "${work}" RESULT_VARIABLE status OUTPUT_VARIABLE out
                  ERROR_VARIABLE out)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${library} does not export what ${CPACK_HC_SYMBOLS_FILE} lists:\n${out}")
  endif()
  message(STATUS "check-symbols: ${library} exports what ${CPACK_HC_SYMBOLS_FILE} lists")
endforeach()
file(REMOVE_RECURSE "${work}")
