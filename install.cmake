# Install rules: the programs in bin/; in share/quellmark/ everything a user
# starts from: the skeletons, the example templates and the script that
# compiles a generated program with GnuCOBOL with the runtime it compiles in;
# the manual pages, gzipped; and
# in share/doc/quellmark/ the guides, the README and the copyright. Quellmark
# finds share/quellmark/RMCBL-I.QVX from its own place when the current
# directory holds none. `cpack -G DEB` packs the same files into a Debian
# package, its binaries stripped.
include(GNUInstallDirs)

install(TARGETS quellmark RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS quellmark-check RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The shipped files, as CMakeLists.txt lists them (the CSV skeletons are
# used with --skeleton).
set(QUELLMARK_SHARE_DIR ${CMAKE_INSTALL_DATADIR}/quellmark)
list(TRANSFORM QUELLMARK_SHIPPED_SKELETONS PREPEND ${CMAKE_CURRENT_BINARY_DIR}/
  OUTPUT_VARIABLE QUELLMARK_SHIPPED_SKELETON_PATHS)
list(TRANSFORM QUELLMARK_SHIPPED_TEMPLATES PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/data/
  OUTPUT_VARIABLE QUELLMARK_SHIPPED_TEMPLATE_PATHS)
list(TRANSFORM QUELLMARK_SHIPPED_PROGRAMS PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/data/
  OUTPUT_VARIABLE QUELLMARK_SHIPPED_PROGRAM_PATHS)
list(TRANSFORM QUELLMARK_SHIPPED_DOCS PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/
  OUTPUT_VARIABLE QUELLMARK_SHIPPED_DOC_PATHS)
# The skeletons are the ones assembled in the build tree (CMakeLists.txt).
install(FILES ${QUELLMARK_SHIPPED_SKELETON_PATHS} ${QUELLMARK_SHIPPED_TEMPLATE_PATHS}
  DESTINATION ${QUELLMARK_SHARE_DIR})
# The runtime that cobc-compile builds into every program.
list(TRANSFORM QUELLMARK_SHIPPED_RUNTIME PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/
  OUTPUT_VARIABLE QUELLMARK_SHIPPED_RUNTIME_PATHS)
install(FILES ${QUELLMARK_SHIPPED_RUNTIME_PATHS} DESTINATION ${QUELLMARK_SHARE_DIR})
# The files there that are meant to run: cobc-compile, and qm-recover, which
# gives back every confirmed record of a damaged data file.
install(PROGRAMS ${QUELLMARK_SHIPPED_PROGRAM_PATHS} DESTINATION ${QUELLMARK_SHARE_DIR})
install(FILES ${QUELLMARK_SHIPPED_DOC_PATHS} DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The manual pages and the change log, gzipped as man(1) and Debian expect
# them (-n: no name or time stamp inside, so that the same file gives the
# same bytes); as they are where gzip is missing.
find_program(QUELLMARK_GZIP gzip)
# Sets out_var to the file to install for the source file source.
function(quellmark_gzipped source out_var)
  get_filename_component(name ${source} NAME)
  if(NOT QUELLMARK_GZIP)
    set(${out_var} ${source} PARENT_SCOPE)
    return()
  endif()
  set(gzipped ${CMAKE_CURRENT_BINARY_DIR}/gzipped/${name}.gz)
  add_custom_command(OUTPUT ${gzipped}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/gzipped
    COMMAND ${QUELLMARK_GZIP} -9 -n -c ${source} > ${gzipped}
    DEPENDS ${source}
    COMMENT "Compressing ${name}")
  set(${out_var} ${gzipped} PARENT_SCOPE)
endfunction()

set(QUELLMARK_MAN_PAGES quellmark.1 quellmark-check.1)
if(TARGET quellmark-merge)
  list(APPEND QUELLMARK_MAN_PAGES quellmark-merge.1)
endif()
set(QUELLMARK_GZIPPED_PAGES)
foreach(page ${QUELLMARK_MAN_PAGES})
  quellmark_gzipped(${CMAKE_CURRENT_SOURCE_DIR}/${page} gzipped)
  list(APPEND QUELLMARK_GZIPPED_PAGES ${gzipped})
endforeach()
quellmark_gzipped(${CMAKE_CURRENT_SOURCE_DIR}/docs/changelog QUELLMARK_CHANGELOG)
add_custom_target(quellmark_gzipped_docs ALL DEPENDS ${QUELLMARK_GZIPPED_PAGES} ${QUELLMARK_CHANGELOG})
install(FILES ${QUELLMARK_GZIPPED_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${QUELLMARK_CHANGELOG} DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The Debian package: the files above under /usr.
set(CPACK_PACKAGE_NAME quellmark)
set(CPACK_PACKAGE_VENDOR Orvane)
set(CPACK_PACKAGE_CONTACT "Orvane <support@orvane.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Generator of RM/COBOL data-entry programs from drawn screens")
# The long description; CPack puts the summary above it as its first line.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Quellmark fills a skeleton COBOL program with a screen drawn in a text
template and its fields, and writes a complete data-entry program that
adds, changes, deletes and browses the records of an indexed file.
quellmark-check shows and checks a template before generating, and
quellmark-merge brings template changes into a program edited by hand.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
find_program(QUELLMARK_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(QUELLMARK_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libncursesw6")
endif()
# The generated programs are compiled with GnuCOBOL; qm-recover runs on
# python3 with Berkeley DB's dump tool.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gnucobol3, python3, db5.3-util")
include(CPack)
