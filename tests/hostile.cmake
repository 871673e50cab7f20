# Hostile inputs and faults of the machine, through whole runs of the program.
find_program(QUELLMARK_BASH bash)
if(QUELLMARK_BASH)
  add_test(NAME hostile_runs
           COMMAND ${QUELLMARK_BASH} ${CMAKE_CURRENT_SOURCE_DIR}/hostile_test.sh $<TARGET_FILE:quellmark>)
  set_tests_properties(hostile_runs PROPERTIES TIMEOUT 300)
endif()
