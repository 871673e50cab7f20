# The program on a real terminal: tmux panes of 80 x 25 driven by
# terminal_test.sh, one test per case. Skipped (status 77) without tmux.
set(QUELLMARK_TERMINAL_CASES
  start_screen typing not_found whole_run failure_report plain_terminal small_terminal resize
  interrupt terminate unknown_terminal dumb_terminal tiny_resize
  long_generation)
foreach(case ${QUELLMARK_TERMINAL_CASES})
  add_test(NAME terminal.${case}
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/terminal_test.sh $<TARGET_FILE:quellmark> ${case})
  set_tests_properties(terminal.${case} PROPERTIES
    TIMEOUT 120 SKIP_RETURN_CODE 77 LABELS terminal)
endforeach()
