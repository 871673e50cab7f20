# Whole-process runs of quellmark-check: exit statuses, the default skeleton,
# colours only on a terminal, and the shipped example checking clean.
find_program(QUELLMARK_CHECK_BASH bash)
if(QUELLMARK_CHECK_BASH AND TARGET quellmark-check)
  add_test(NAME check_runs
           COMMAND ${QUELLMARK_CHECK_BASH} ${CMAKE_CURRENT_SOURCE_DIR}/check_test.sh
                   $<TARGET_FILE:quellmark-check> ${PROJECT_SOURCE_DIR}/data)
  set_tests_properties(check_runs PROPERTIES TIMEOUT 60)
endif()
