# Whole-process runs of the program through pipes: every way a run can end,
# checked by its exit status, its screen dump, its report and the files left.
find_program(QUELLMARK_BASH bash)
if(QUELLMARK_BASH)
  add_test(NAME headless_runs
           COMMAND ${QUELLMARK_BASH} ${CMAKE_CURRENT_SOURCE_DIR}/headless_test.sh $<TARGET_FILE:quellmark>)
  set_tests_properties(headless_runs PROPERTIES TIMEOUT 60)
endif()
