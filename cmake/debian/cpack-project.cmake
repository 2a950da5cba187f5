# SPDX-License-Identifier: MIT
# Read by cpack for each generator. The DEB generator warns, as a developer
# warning, that the simulated board (a preload module, so without a soname)
# gets no line in the shlibs file; that is what it should get, so CPack's
# developer warnings are left out of the packaging output.
if(CPACK_GENERATOR STREQUAL "DEB")
  set(CMAKE_SUPPRESS_DEVELOPER_WARNINGS ON)
endif()
