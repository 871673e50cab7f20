# The dialogue on a real terminal, checked from the pane's cells by a driver
# of its own.
add_test(NAME dialogue_check
  COMMAND python3 ${CMAKE_CURRENT_SOURCE_DIR}/dialogue_check.py $<TARGET_FILE:quellmark>)
set_tests_properties(dialogue_check PROPERTIES LABELS terminal SKIP_RETURN_CODE 77 TIMEOUT 120)
