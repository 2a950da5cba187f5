# SPDX-License-Identifier: MIT
# CPack's own Debian generator module, with one change; cpack finds this one
# first (CPACK_MODULE_PATH, under the name it looks for). The maintainer
# scripts it would write only to call ldconfig are left out: the library
# package's ldconfig trigger does that once per dpkg run, and the simulated
# board, outside the loader's folders, needs none.
include(${CMAKE_ROOT}/Modules/Internal/CPack/CPackDeb.cmake)
set(GEN_CPACK_DEBIAN_GENERATE_POSTINST 0)
set(GEN_CPACK_DEBIAN_GENERATE_POSTRM 0)
