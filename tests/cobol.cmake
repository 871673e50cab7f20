# The shipped skeleton as its users meet it: the programs generated from the
# shipped templates compile unchanged with GnuCOBOL, and the customer program
# runs on a terminal and keeps its records. Skipped (status 77) without cobc
# or tmux.
foreach(template example order-lines)
  add_test(NAME cobol.compile.${template}
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/cobol_compile.sh $<TARGET_FILE:quellmark>
            ${PROJECT_SOURCE_DIR}/data/${template}.txt)
  set_tests_properties(cobol.compile.${template} PROPERTIES
    TIMEOUT 120 SKIP_RETURN_CODE 77 LABELS cobol)
endforeach()

add_test(NAME cobol.run.example
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/cobol_run.sh $<TARGET_FILE:quellmark> example)
set_tests_properties(cobol.run.example PROPERTIES
  TIMEOUT 180 SKIP_RETURN_CODE 77 LABELS "cobol;terminal")
add_test(NAME cobol.run.order-lines
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/cobol_run.sh $<TARGET_FILE:quellmark> order-lines)
set_tests_properties(cobol.run.order-lines PROPERTIES
  TIMEOUT 180 SKIP_RETURN_CODE 77 LABELS "cobol;terminal")

# The values of a stock file with every kind of picture, typed in a tmux pane
# and read back with Berkeley DB's dump tool; and the layout guard.
add_test(NAME cobol.maintenance
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/cobol/maintenance_test.sh $<TARGET_FILE:quellmark>)
set_tests_properties(cobol.maintenance PROPERTIES
  TIMEOUT 300 SKIP_RETURN_CODE 77 LABELS "cobol;terminal")

# The field rules of the template (V lines): a table of rules and values run
# through the import and, for a representative set, typed in a tmux pane.
add_test(NAME cobol.rules
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/cobol/rules_test.sh $<TARGET_FILE:quellmark>)
set_tests_properties(cobol.rules PROPERTIES
  TIMEOUT 300 SKIP_RETURN_CODE 77 LABELS "cobol;terminal")

# The places for the user's own code, filled in by hand in the maintenance
# and import programs of the example: a value changed and refused after its
# field, a field computed after the entry, a record refused before it is
# written; typed in tmux and imported from a CSV.
add_test(NAME cobol.hooks
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/cobol/hooks_test.sh $<TARGET_FILE:quellmark>)
set_tests_properties(cobol.hooks PROPERTIES
  TIMEOUT 180 SKIP_RETURN_CODE 77 LABELS "cobol;terminal")

# Two customer programs on one data file in two tmux panes: neither loses
# nor overwrites the other's work (tests/cobol/fault_test.sh, case share).
add_test(NAME cobol.share
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/cobol/fault_test.sh $<TARGET_FILE:quellmark> share)
set_tests_properties(cobol.share PROPERTIES
  TIMEOUT 180 SKIP_RETURN_CODE 77 LABELS "cobol;terminal")

# The import and repeated exports of the customer file while two programs in
# tmux panes add records: every row imported, every export whole and in key
# order, everyone's records on file (tests/cobol/fault_test.sh, case
# exchange).
add_test(NAME cobol.exchange
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/cobol/fault_test.sh $<TARGET_FILE:quellmark> exchange)
set_tests_properties(cobol.exchange PROPERTIES
  TIMEOUT 180 SKIP_RETURN_CODE 77 LABELS "cobol;terminal")

# A change that another program may not have made, left in flight in the
# control record: the record shown as it is on file, at the start and after
# the operation that found it (tests/cobol/fault_test.sh, case check).
add_test(NAME cobol.check
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/cobol/fault_test.sh $<TARGET_FILE:quellmark> check)
set_tests_properties(cobol.check PROPERTIES
  TIMEOUT 120 SKIP_RETURN_CODE 77 LABELS "cobol;terminal")
