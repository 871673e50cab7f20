# Install rules: the program in bin/, and in share/quellmark/ everything a
# user starts from: the skeletons, the example templates, the script that
# compiles a generated program with GnuCOBOL and the runtime it compiles in,
# and the guides. Quellmark finds
# share/quellmark/RMCBL-I.QVX from its own place when the current directory
# holds none. `cpack -G DEB` packs the same files into a Debian package.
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
list(TRANSFORM QUELLMARK_SHIPPED_DOCS PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/docs/
  OUTPUT_VARIABLE QUELLMARK_SHIPPED_DOC_PATHS)
# The skeletons are the ones assembled in the build tree (CMakeLists.txt).
install(FILES ${QUELLMARK_SHIPPED_SKELETON_PATHS} ${QUELLMARK_SHIPPED_TEMPLATE_PATHS}
    ${QUELLMARK_SHIPPED_DOC_PATHS}
  DESTINATION ${QUELLMARK_SHARE_DIR})
install(PROGRAMS ${QUELLMARK_SHIPPED_PROGRAM_PATHS} DESTINATION ${QUELLMARK_SHARE_DIR})
# The runtime that cobc-compile builds into every generated program.
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/runtime/qmrt.c ${CMAKE_CURRENT_SOURCE_DIR}/runtime/qmrt.h
  DESTINATION ${QUELLMARK_SHARE_DIR})
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/quellmark.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The Debian package: the files above under /usr.
set(CPACK_PACKAGE_NAME quellmark)
set(CPACK_PACKAGE_VENDOR Orvane)
set(CPACK_PACKAGE_CONTACT "Orvane <support@orvane.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Generator of RM/COBOL data-entry programs from drawn screens")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
find_program(QUELLMARK_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(QUELLMARK_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libncursesw6")
endif()
# The generated programs are compiled with GnuCOBOL.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS gnucobol3)
include(CPack)
