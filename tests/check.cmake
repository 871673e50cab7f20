# Whole-process runs of quellmark-check: exit statuses, the default skeleton,
# colours only on a terminal, and the shipped example checking clean.
find_program(QUELLMARK_CHECK_BASH bash)
if(QUELLMARK_CHECK_BASH AND TARGET quellmark-check)
  add_test(NAME check_runs
           COMMAND ${QUELLMARK_CHECK_BASH} ${CMAKE_CURRENT_SOURCE_DIR}/check_test.sh
                   $<TARGET_FILE:quellmark-check> ${PROJECT_SOURCE_DIR}/data)
  set_tests_properties(check_runs PROPERTIES TIMEOUT 60)
endif()

# The watch on a real terminal (tmux), and the compile check with GnuCOBOL.
if(QUELLMARK_CHECK_BASH AND TARGET quellmark-check)
  add_test(NAME check_watch
           COMMAND ${QUELLMARK_CHECK_BASH} ${CMAKE_CURRENT_SOURCE_DIR}/check_watch_test.sh
                   $<TARGET_FILE:quellmark-check>)
  set_tests_properties(check_watch PROPERTIES TIMEOUT 60 SKIP_RETURN_CODE 77 LABELS terminal)
endif()

# The compile check and the reserved words with the real compiler.
if(QUELLMARK_CHECK_BASH AND TARGET quellmark-check)
  add_test(NAME check_compile
           COMMAND ${QUELLMARK_CHECK_BASH} ${CMAKE_CURRENT_SOURCE_DIR}/check_compile_test.sh
                   $<TARGET_FILE:quellmark-check> ${PROJECT_SOURCE_DIR}/data)
  set_tests_properties(check_compile PROPERTIES TIMEOUT 120 SKIP_RETURN_CODE 77 LABELS cobol)
endif()

# The pictures the check passes, typed into the generated program.
if(QUELLMARK_CHECK_BASH AND TARGET quellmark-check)
  add_test(NAME check_pictures
           COMMAND ${QUELLMARK_CHECK_BASH} ${CMAKE_CURRENT_SOURCE_DIR}/check_pictures_test.sh
                   $<TARGET_FILE:quellmark> $<TARGET_FILE:quellmark-check>)
  set_tests_properties(check_pictures PROPERTIES TIMEOUT 120 SKIP_RETURN_CODE 77 LABELS cobol)
endif()
