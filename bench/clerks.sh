#!/usr/bin/env bash
# Several programs on one data file: the time of one confirmed add and of one
# confirmed change of the customer program (data/example.txt with the
# shipped skeleton), typed ahead in tmux panes so that the terminal's round
# trips do not count, with one program and with three at once on the same
# file, beside a bare COBOL program that writes each record with one sync
# (the time of one of its writes, its start and opens not counted).
# The runtime times each operation's lock (QMRT_OPERATION_TIMES), which gives
# the file work of each operation alone (bench/operation_times.py): waited,
# held, and how long an operation waited while no other program held the
# file.
#
#   bench/clerks.sh BUILD_DIR [OPERATIONS]
#
# BUILD_DIR holds quellmark and the assembled skeletons (build/); OPERATIONS
# (default 200) adds, then as many changes, per program. Not a test: it
# prints the figures and the goal (one program within 3x of the bare write).
set -euo pipefail
QUELLMARK=$(realpath "$1/quellmark")
N=${2:-200}
. "$(dirname "$0")/../tests/cobol/lib.sh"
qm_setup
MENU_ROW=22
MESSAGE_ROW=24
C=21

generate "$QM_SOURCE/data/example.txt" "$(skeleton RMCBL-I.QVX)" custmaint

# The bare write: N new records, each WRITE synced as the program syncs its
# writes (COB_SYNC on around the one statement), into a file opened once.
cat >"$work/bare.cob" <<'COB'
       IDENTIFICATION DIVISION.
       PROGRAM-ID. BARE.
       ENVIRONMENT DIVISION.
       INPUT-OUTPUT SECTION.
       FILE-CONTROL.
           SELECT F ASSIGN TO "bare.dat" ORGANIZATION IS INDEXED
               ACCESS MODE IS DYNAMIC RECORD KEY IS K FILE STATUS IS FS.
       DATA DIVISION.
       FILE SECTION.
       FD  F.
       01  R.
           05  K PIC 9(5).
           05  V PIC X(96).
       WORKING-STORAGE SECTION.
       01  FS PIC XX.
       01  I PIC 9(5).
       01  N PIC 9(5).
       01  ARG PIC X(10).
       PROCEDURE DIVISION.
           ACCEPT ARG FROM COMMAND-LINE.
           MOVE FUNCTION NUMVAL(ARG) TO N.
           OPEN OUTPUT F.
           CLOSE F.
           OPEN I-O F.
           PERFORM VARYING I FROM 1 BY 1 UNTIL I > N
               MOVE I TO K
               MOVE "a record of about the customer's size" TO V
               SET ENVIRONMENT "COB_SYNC" TO "Y"
               WRITE R
               SET ENVIRONMENT "COB_SYNC" TO "N"
           END-PERFORM.
           CLOSE F.
           STOP RUN.
COB
(cd "$work" && cobc -x -free bare.cob -o bare) || fail "the bare program does not compile"

now_us() { echo $((${EPOCHREALTIME/./})); }

# The add and change keystrokes of customer KEY (the change renames it).
adds_of() {
  local k
  for ((k = $1; k < $1 + N; k++)); do
    printf 'a%d\r%s\r%s\r%s\r%s\r%d\r%d\r%d\r' $k "Name $k" "Town $k" "P$k" "0123 $k" $((k * 7)) $((k % 100)) $((1900 + k % 100))
  done
}
changes_of() {
  local k
  for ((k = $1; k < $1 + N; k++)); do printf 'c%d\r%s\r\r\r\r\r\r\r' $k "Changed $k"; done
}

# wait_done SESSION KEY MESSAGE: until the pane shows the last record with
# the message, back at the menu.
wait_done() {
  local deadline=$((SECONDS + 300))
  until [ "$(PANE=$1 field 3 $C 5)" = "$(printf '%5d' "$2")" ] &&
        [ "$(PANE=$1 field $MESSAGE_ROW 1 79)" = "$3" ] &&
        [ "$(tm display -p -t "$1" '#{cursor_y},#{cursor_x}')" = "$((MENU_ROW - 1)),78" ]; do
    ((SECONDS < deadline)) || fail "$1 did not end its operations"
    sleep 0.005
  done
}

# run_programs COUNT: COUNT programs on one new file, each typing N adds and
# then N changes of its own keys at once; ADD_US and CHANGE_US become the
# slowest program's time per operation.
run_programs() {
  local count=$1 p start
  rm -f "$work/customers.dat" "$work/customers.dat.log"
  start_program custmaint maker
  PANE=maker create_data_file
  PANE=maker end_program
  for ((p = 1; p <= count; p++)); do
    rm -f "$work/times.$p"
    tm new-session -d -x 80 -y 25 -s p$p \
      "cd '$work' && QMRT_OPERATION_TIMES=times.$p ./custmaint 2>stderr.p$p; echo \$? >status.p$p; exec sleep 600"
    PANE=p$p wait_cursor $MENU_ROW 79
    adds_of $((10000 * p)) >"$work/adds.$p"
    changes_of $((10000 * p)) >"$work/changes.$p"
  done
  start=$(now_us)
  for ((p = 1; p <= count; p++)); do tm send-keys -t p$p -l -- "$(cat "$work/adds.$p")"; done
  for ((p = 1; p <= count; p++)); do wait_done p$p $((10000 * p + N - 1)) "Customer added."; done
  ADD_US=$((($(now_us) - start) / N))
  for ((p = 1; p <= count; p++)); do mv "$work/times.$p" "$work/adds.$count.$p"; done
  ${BETWEEN:-}
  start=$(now_us)
  for ((p = 1; p <= count; p++)); do tm send-keys -t p$p -l -- "$(cat "$work/changes.$p")"; done
  for ((p = 1; p <= count; p++)); do wait_done p$p $((10000 * p + N - 1)) "Customer changed."; done
  CHANGE_US=$((($(now_us) - start) / N))
  for ((p = 1; p <= count; p++)); do mv "$work/times.$p" "$work/changes.$count.$p"; done
  for ((p = 1; p <= count; p++)); do PANE=p$p end_program; done
  [ "$(records "$work/customers.dat" | wc -l)" = $((count * N)) ] || fail "the file lacks records"
}

# The bare write's time without the program's start and its opens: a run
# of N writes taken from one of 2N, the median of three such pairs.
bare_pair() {
  local start one
  start=$(now_us); (cd "$work" && ./bare $N); one=$(($(now_us) - start))
  start=$(now_us); (cd "$work" && ./bare $((2 * N))); echo $((($(now_us) - start - one) / N))
}
# The disk's sync time drifts by a third and more within a minute here, so
# the bare write is timed before, between and after the one program's adds
# and changes, and its median taken.
bare_samples() { { bare_pair; bare_pair; bare_pair; } >>"$work/bare_samples"; }
rm -f "$work/bare_samples"
bare_samples
BETWEEN=bare_samples run_programs 1
bare_samples
bare_us=$(sort -n "$work/bare_samples" | sed -n 5p)
one_add=$ADD_US one_change=$CHANGE_US
run_programs 3
three_add=$ADD_US three_change=$CHANGE_US

printf '\n%-44s %10s\n' "operation ($N each)" "time"
printf '%-44s %8d us  (median of: %s)\n' "bare synced COBOL write" $bare_us "$(tr '\n' ' ' <"$work/bare_samples")"
printf '%-44s %8d us  (%d.%dx the bare write)\n' "confirmed add, one program" $one_add \
  $((one_add / bare_us)) $((one_add * 10 / bare_us % 10))
printf '%-44s %8d us  (%d.%dx)\n' "confirmed change, one program" $one_change \
  $((one_change / bare_us)) $((one_change * 10 / bare_us % 10))
printf '%-44s %8d us  (per program, all three at once)\n' "confirmed add, three programs" $three_add
printf '%-44s %8d us\n' "confirmed change, three programs" $three_change
echo "(typed ahead in tmux: the form's screen work included)"

# The operations alone, as the programs' runtime timed each lock: the
# file work of one add (its key's look-up, then the write) and one change.
for count in 1 3; do
  for what in adds changes; do
    echo
    echo "$what, $count program(s), the file work alone:"
    python3 "$(dirname "$0")/operation_times.py" --bare $bare_us "$work/$what.$count".*
  done
done
echo
echo "goal: one confirmed add or change, one program, within 3x of the bare write"
