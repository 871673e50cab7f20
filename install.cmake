# Install rules: the program in bin/, and in share/quellmark/ everything a
# user starts from: the skeletons, the example templates, the script that
# compiles a generated program with GnuCOBOL and the runtime it compiles in,
# and the guides. Quellmark finds
# share/quellmark/RMCBL-I.QVX from its own place when the current directory
# holds none. `cpack -G DEB` packs the same files into a Debian package.
include(GNUInstallDirs)

install(TARGETS quellmark RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS quellmark-check RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

set(QUELLMARK_SHARE_DIR ${CMAKE_INSTALL_DATADIR}/quellmark)
# The skeletons are the ones assembled in the build tree (CMakeLists.txt).
install(FILES
    ${CMAKE_CURRENT_BINARY_DIR}/RMCBL-I.QVX
    ${CMAKE_CURRENT_SOURCE_DIR}/data/example.txt
    ${CMAKE_CURRENT_SOURCE_DIR}/data/order-lines.txt
  DESTINATION ${QUELLMARK_SHARE_DIR})
# The skeletons that write and read CSV files, used with --skeleton.
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/CSV-OUT.QVX ${CMAKE_CURRENT_BINARY_DIR}/CSV-IN.QVX
  DESTINATION ${QUELLMARK_SHARE_DIR})
install(PROGRAMS ${CMAKE_CURRENT_SOURCE_DIR}/data/cobc-compile
  DESTINATION ${QUELLMARK_SHARE_DIR})
# The command that gives back every confirmed record of a damaged data file.
install(PROGRAMS ${CMAKE_CURRENT_SOURCE_DIR}/data/qm-recover DESTINATION ${QUELLMARK_SHARE_DIR})
# The C runtime that cobc-compile builds into every program.
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/runtime/qmrt.c ${CMAKE_CURRENT_SOURCE_DIR}/runtime/qmrt.h
    ${CMAKE_CURRENT_SOURCE_DIR}/runtime/qmrt_check.c ${CMAKE_CURRENT_SOURCE_DIR}/runtime/qmrt_check.h
    ${CMAKE_CURRENT_SOURCE_DIR}/runtime/qmrt_journal.c ${CMAKE_CURRENT_SOURCE_DIR}/runtime/qmrt_journal.h
  DESTINATION ${QUELLMARK_SHARE_DIR})

install(FILES
    ${CMAKE_CURRENT_SOURCE_DIR}/docs/tutorial.md
    ${CMAKE_CURRENT_SOURCE_DIR}/docs/guide.md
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
