# The CSV export and import skeletons: both programs generated from a stock
# template of every kind of picture, compiled with GnuCOBOL and run on
# standard input and output. Skipped (status 77) without cobc or without
# Berkeley DB's dump tool.
add_test(NAME cobol.csv
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/csv_test.sh $<TARGET_FILE:quellmark> ${PROJECT_SOURCE_DIR})
set_tests_properties(cobol.csv PROPERTIES
  TIMEOUT 180 SKIP_RETURN_CODE 77 LABELS cobol)
