# Install rules: the program in bin/, and in share/quellmark/ everything a
# user starts from: the skeleton RMCBL-I.QVX, the example templates, the
# script that compiles a generated program with GnuCOBOL, and the guides.
# Quellmark reads its skeleton from the current directory, so a user copies
# these files into a working directory (see the tutorial).
include(GNUInstallDirs)

install(TARGETS quellmark RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET quellmark-check)
  install(TARGETS quellmark-check RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

set(QUELLMARK_SHARE_DIR ${CMAKE_INSTALL_DATADIR}/quellmark)
install(FILES
    ${CMAKE_CURRENT_SOURCE_DIR}/data/RMCBL-I.QVX
    ${CMAKE_CURRENT_SOURCE_DIR}/data/example.txt
    ${CMAKE_CURRENT_SOURCE_DIR}/data/order-lines.txt
  DESTINATION ${QUELLMARK_SHARE_DIR})
install(PROGRAMS ${CMAKE_CURRENT_SOURCE_DIR}/data/cobc-compile
  DESTINATION ${QUELLMARK_SHARE_DIR})

install(FILES
    ${CMAKE_CURRENT_SOURCE_DIR}/docs/tutorial.md
    ${CMAKE_CURRENT_SOURCE_DIR}/docs/guide.md
  DESTINATION ${QUELLMARK_SHARE_DIR})
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/quellmark.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
