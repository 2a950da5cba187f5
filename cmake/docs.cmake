# SPDX-License-Identifier: MIT
# Documentation that installs beside the manual pages:
#   program   share/doc/hcsend/examples/rosette.hpgl, the sample plot the
#             manual's dry run sends
#   simboard  the board's manual page, hcsend-simboard(7)
#   dev       share/doc/libhccommon-dev/examples/: every example program of
#             the library's manual pages (the blocks marked test-program,
#             taken from the page text as tests/doc takes them) with a
#             Makefile that builds them with the installed library; and
#             share/doc/libhccommon-dev/html/, the reference of the public
#             headers, when doxygen is there (HC_DOC_HTML).
set(HC_DEV_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/libhccommon-dev)

install(FILES samples/rosette.hpgl DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/hcsend/examples
        COMPONENT program)

set(hc_board_page ${PROJECT_SOURCE_DIR}/doc/hcsend-simboard.7)
if(HC_GZIP)
  hc_gzip(${hc_board_page} ${PROJECT_BINARY_DIR}/man/hcsend-simboard.7.gz)
  set(hc_board_page ${PROJECT_BINARY_DIR}/man/hcsend-simboard.7.gz)
endif()
install(FILES ${hc_board_page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man7 COMPONENT simboard
        EXCLUDE_FROM_ALL)

# The examples, written by the extractor of the manual's tests.
if(NOT TARGET hc_manextract)
  add_executable(hc_manextract tests/doc/manextract.cpp tests/doc/manpage.cpp)
  target_include_directories(hc_manextract PRIVATE ${PROJECT_SOURCE_DIR})
  hc_target(hc_manextract)
endif()
set(hc_examples)
file(GLOB hc_pages CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/doc/*.3 ${PROJECT_SOURCE_DIR}/doc/*.5)
foreach(page IN LISTS hc_pages)
  file(STRINGS ${page} markers REGEX "^\\.\\\\\" test-program ")
  foreach(marker IN LISTS markers)
    string(REGEX REPLACE "^\\.\\\\\" test-program +" "" name "${marker}")
    set(output ${PROJECT_BINARY_DIR}/examples/${name})
    add_custom_command(OUTPUT ${output} DEPENDS hc_manextract ${page}
                       COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/examples
                       COMMAND hc_manextract ${page} ${name} ${output} VERBATIM)
    list(APPEND hc_examples ${output})
  endforeach()
endforeach()
add_custom_target(hc_examples ALL DEPENDS ${hc_examples})
install(FILES ${hc_examples} DESTINATION ${HC_DEV_DOC_DIR}/examples COMPONENT dev)
install(FILES doc/examples.mk DESTINATION ${HC_DEV_DOC_DIR}/examples RENAME Makefile COMPONENT dev)

# The HTML reference: the Doxyfile of tools/reference, with no paths in the
# pages and none of the scripts a static page does without.
option(HC_DOC_HTML "Install the HTML reference of the public headers (needs doxygen)" ON)
if(HC_DOC_HTML AND DOXYGEN_FOUND)
  set(hc_reference_dir ${HC_REFERENCE_DIR})
  set(HC_REFERENCE_DIR ${PROJECT_BINARY_DIR}/html-reference)
  list(TRANSFORM HC_PUBLIC_HEADERS PREPEND ${PROJECT_SOURCE_DIR}/ OUTPUT_VARIABLE inputs)
  list(JOIN inputs " " HC_REFERENCE_INPUT)
  configure_file(doc/Doxyfile.in ${PROJECT_BINARY_DIR}/Doxyfile.html @ONLY)
  file(APPEND ${PROJECT_BINARY_DIR}/Doxyfile.html "
GENERATE_XML = NO
WARN_LOGFILE =
FULL_PATH_NAMES = NO
SEARCHENGINE = NO
GENERATE_TREEVIEW = NO
HTML_DYNAMIC_MENUS = NO
HTML_DYNAMIC_SECTIONS = NO
")
  add_custom_command(OUTPUT ${HC_REFERENCE_DIR}/html/index.html
                     COMMAND ${CMAKE_COMMAND} -E rm -rf ${HC_REFERENCE_DIR}
                     COMMAND ${CMAKE_COMMAND} -E make_directory ${HC_REFERENCE_DIR}
                     COMMAND ${DOXYGEN_EXECUTABLE} ${PROJECT_BINARY_DIR}/Doxyfile.html
                     DEPENDS ${inputs} doc/Doxyfile.in doc/reference.sed
                     COMMENT "HTML reference of the public headers" VERBATIM)
  add_custom_target(hc_html ALL DEPENDS ${HC_REFERENCE_DIR}/html/index.html)
  install(DIRECTORY ${HC_REFERENCE_DIR}/html/ DESTINATION ${HC_DEV_DOC_DIR}/html COMPONENT dev)
  set(HC_REFERENCE_DIR ${hc_reference_dir})
endif()
