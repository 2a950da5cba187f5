# SPDX-License-Identifier: MIT
# Debian packages from the install components (cpack -G DEB in the build
# folder; configure with -DCMAKE_INSTALL_PREFIX=/usr for the multiarch
# library folder):
#   hcsend           program   the program, its man page and bash completion
#   libhccommon9     runtime   the shared library (built with HC_SHARED)
#   libhccommon-dev  dev       archive, headers, name link, CMake package,
#                              pkg-config file, the library's man pages
#   hcsend-cups      cups      the print-server backend and its man page
#   hcsend-simboard  simboard  the simulated board for dry runs
# Each carries the copyright file and the Debian changelog in
# share/doc/<package>/ (installed only for the packages).

set(HC_DEB_MAINTAINER "hcsend developers <hcsend@example.org>"
    CACHE STRING "Maintainer field of the Debian packages")

set(CPACK_PACKAGE_NAME hcsend)
set(CPACK_PACKAGE_VENDOR "the hcsend developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${HC_DEB_MAINTAINER}")
set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_STRIP_FILES ON)
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/debian/cpack-project.cmake)

set(CPACK_COMPONENTS_ALL program dev cups simboard)
if(HC_SHARED)
  list(APPEND CPACK_COMPONENTS_ALL runtime)
endif()

set(CPACK_DEBIAN_PROGRAM_PACKAGE_NAME hcsend)
set(CPACK_DEBIAN_PROGRAM_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PROGRAM_PACKAGE_SUGGESTS hcsend-simboard)
set(CPACK_DEBIAN_PROGRAM_DESCRIPTION
    "sends plot and raster files to a hardcopy output device
hcsend feeds ready-made plot and raster files, unchanged and in large blocks,
to a hardcopy output device through the character-device driver of its
interface board (for example /dev/ihcp0). It never interprets the data it
sends.")

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME libhccommon${PROJECT_VERSION_MAJOR})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
# The shlibs file lets packages built against the library depend on it, and
# the symbols file on the version that brought each symbol they use
# (checked against the library at each package build, check-symbols.cmake);
# the trigger runs ldconfig once per dpkg run, in place of the maintainer
# scripts CPack would write for it (cmake/debian/cpack/).
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(hc_debian ${PROJECT_SOURCE_DIR}/cmake/debian)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${hc_debian}/triggers ${hc_debian}/symbols)
set(CPACK_HC_SYMBOLS_FILE ${hc_debian}/symbols)
set(CPACK_PRE_BUILD_SCRIPTS ${hc_debian}/check-symbols.cmake)
set(CPACK_MODULE_PATH ${hc_debian}/cpack)
# Control files get the modes dpkg wants, whatever the checkout's umask.
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION
    "common library of hcsend (shared library)
hccommon offers an option facility (keys and flags a program teaches,
argument vectors, response files, options from ini sections), a central
error facility with numbered codes and a message catalogue, message
formatting with info and debug output, ini-file reading and writing, lists
and string lists, and file, path, date and process utilities.")

set(CPACK_DEBIAN_DEV_PACKAGE_NAME libhccommon-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_DESCRIPTION
    "common library of hcsend (development files)
The headers of hccommon (under /usr/include/hccommon), its archive and the
link to the shared library, the CMake package (find_package(hccommon)), the
pkg-config file hccommon.pc and the library's manual pages.")
if(HC_SHARED)
  set(CPACK_COMPONENT_DEV_DEPENDS runtime)
endif()

set(CPACK_DEBIAN_CUPS_PACKAGE_NAME hcsend-cups)
set(CPACK_DEBIAN_CUPS_PACKAGE_SECTION misc)
# Nothing runs the backend but the print server.
set(CPACK_DEBIAN_CUPS_PACKAGE_DEPENDS cups-daemon)
set(CPACK_DEBIAN_CUPS_PACKAGE_SUGGESTS "cups-client, hcsend-simboard")
set(CPACK_DEBIAN_CUPS_DESCRIPTION
    "print-server backend for hardcopy interface boards
The CUPS backend hcsend (/usr/lib/cups/backend/hcsend) makes a plotter or
film recorder on a hardcopy interface board a print queue, shared with
other machines over IPP like any other: lpadmin -p plotter -E -v
hcsend:/dev/ihcp0. Each job goes to the device exactly as hcsend sends it.")

set(CPACK_DEBIAN_SIMBOARD_PACKAGE_NAME hcsend-simboard)
set(CPACK_DEBIAN_SIMBOARD_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_SIMBOARD_DESCRIPTION
    "simulated interface board for dry runs of hcsend
A preload library (/usr/lib/hcsend/libsimboard.so) that serves open, write,
ioctl and close for one device path the way the board's driver does, stores
what is written and keeps a trace of every call, so that hcsend can be tried
out without the board or its driver.")

# The Debian changelog, compressed as the packages want it.
set(HC_DEB_CHANGELOG ${PROJECT_BINARY_DIR}/debian/changelog.gz)
if(HC_GZIP)
  hc_gzip(${PROJECT_SOURCE_DIR}/cmake/debian/changelog ${HC_DEB_CHANGELOG})
  foreach(component IN LISTS CPACK_COMPONENTS_ALL)
    string(TOUPPER ${component} upper)
    set(doc ${CMAKE_INSTALL_DATADIR}/doc/${CPACK_DEBIAN_${upper}_PACKAGE_NAME})
    install(FILES cmake/debian/copyright ${HC_DEB_CHANGELOG} DESTINATION ${doc}
            COMPONENT ${component} EXCLUDE_FROM_ALL)
    if(component MATCHES "^(program|dev)$")
      install(FILES CHANGELOG.md DESTINATION ${doc} COMPONENT ${component} EXCLUDE_FROM_ALL)
    endif()
  endforeach()
endif()

include(CPack)
