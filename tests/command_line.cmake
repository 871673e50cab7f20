# Whole-process runs of the command line: every option and mistake, the
# skeleton found from anywhere (an installed tree moved elsewhere included),
# and the last good program kept through failures, signals, a full disk and
# concurrent runs. It installs the build tree into a scratch prefix.
find_program(QUELLMARK_BASH bash)
if(QUELLMARK_BASH)
  add_test(NAME command_line_runs
           COMMAND ${QUELLMARK_BASH} ${CMAKE_CURRENT_SOURCE_DIR}/command_line_test.sh
                   $<TARGET_FILE:quellmark> ${PROJECT_VERSION} ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  set_tests_properties(command_line_runs PROPERTIES TIMEOUT 300)
endif()

# The guide's Makefile example, and the Debian package installed into a
# scratch root; both compile with GnuCOBOL, skipped (77) without it.
add_test(NAME build_example
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/build_example_test.sh $<TARGET_FILE:quellmark> ${PROJECT_SOURCE_DIR})
set_tests_properties(build_example PROPERTIES TIMEOUT 180 SKIP_RETURN_CODE 77 LABELS cobol)
# The shipped files where the package puts them, below its prefix.
list(TRANSFORM QUELLMARK_SHIPPED_DATA PREPEND ${CMAKE_INSTALL_DATADIR}/quellmark/
  OUTPUT_VARIABLE QUELLMARK_PACKAGED_DATA)
list(TRANSFORM QUELLMARK_SHIPPED_PROGRAMS PREPEND ${CMAKE_INSTALL_DATADIR}/quellmark/
  OUTPUT_VARIABLE QUELLMARK_PACKAGED_PROGRAMS)
set(QUELLMARK_PACKAGED_RUNTIME)
foreach(file ${QUELLMARK_SHIPPED_RUNTIME})
  get_filename_component(name ${file} NAME)
  list(APPEND QUELLMARK_PACKAGED_RUNTIME ${CMAKE_INSTALL_DATADIR}/quellmark/${name})
endforeach()
set(QUELLMARK_PACKAGED_DOCS)
foreach(doc ${QUELLMARK_SHIPPED_DOCS})
  get_filename_component(name ${doc} NAME)
  list(APPEND QUELLMARK_PACKAGED_DOCS ${CMAKE_INSTALL_DOCDIR}/${name})
endforeach()
add_test(NAME package_deb
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/package_test.sh ${PROJECT_BINARY_DIR}
          ${QUELLMARK_PACKAGED_DATA} ${QUELLMARK_PACKAGED_PROGRAMS} ${QUELLMARK_PACKAGED_RUNTIME}
          ${QUELLMARK_PACKAGED_DOCS})
set_tests_properties(package_deb PROPERTIES TIMEOUT 300 SKIP_RETURN_CODE 77 LABELS cobol)
