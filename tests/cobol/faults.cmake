# The faults the customer program must come through with its data file whole:
# kill -9, a full disk, programs sharing the file, a closed terminal, signals, damaged
# files, and keys typed ahead (tests/cobol/fault_test.sh, one test per case).
# Each runs the generated program in tmux panes and reads the data file with
# Berkeley DB's dump tool. Skipped (status 77) without cobc, tmux or the dump
# tool; the disk case also where a tmpfs cannot be mounted (not root).
set(QUELLMARK_FAULT_CASES
  durable:120
  disk:120
  lock:60
  terminal:240
  signals:240
  damage:240
  keys:60
  stress:240)
foreach(entry ${QUELLMARK_FAULT_CASES})
  string(REPLACE ":" ";" parts ${entry})
  list(GET parts 0 case)
  list(GET parts 1 seconds)
  add_test(NAME cobol.faults.${case}
    COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/fault_test.sh $<TARGET_FILE:quellmark> ${case})
  set_tests_properties(cobol.faults.${case} PROPERTIES
    TIMEOUT ${seconds} SKIP_RETURN_CODE 77 LABELS "cobol;faults")
endforeach()

# The export where its output cannot all go: /dev/full, a tmpfs too small, a
# closed pipe (tests/cobol/export_fault_test.sh).
add_test(NAME cobol.faults.export
  COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/export_fault_test.sh $<TARGET_FILE:quellmark>)
set_tests_properties(cobol.faults.export PROPERTIES
  TIMEOUT 120 SKIP_RETURN_CODE 77 LABELS "cobol;faults")

# The check value of every record and the journal of confirmed operations
# (tests/cobol/record_safety_test.sh): damage inside records, a kill at
# every write system call of an import that splits pages, file-size limits;
# every confirmed record given back by qm-recover, read with the dump tool.
foreach(entry inside:180 crash:240 limit:120 start:60)
  string(REPLACE ":" ";" parts ${entry})
  list(GET parts 0 case)
  list(GET parts 1 seconds)
  add_test(NAME cobol.faults.records.${case}
    COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/record_safety_test.sh $<TARGET_FILE:quellmark> ${case})
  set_tests_properties(cobol.faults.records.${case} PROPERTIES
    TIMEOUT ${seconds} SKIP_RETURN_CODE 77 LABELS "cobol;faults")
endforeach()
