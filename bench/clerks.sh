#!/usr/bin/env bash
# Several programs on one data file: the time of one confirmed add and of one
# confirmed change of the customer program (data/example.txt with the
# shipped skeleton), typed ahead in tmux panes so that the terminal's round
# trips do not count, with one program and with three at once on the same
# file, beside a bare COBOL program that writes each record with one sync
# (each write timed alone), back to back and at the program's own pace.
# The runtime times each operation's lock (QMRT_OPERATION_TIMES), which gives
# the file work of each operation alone (bench/operation_times.py): waited,
# held, and how long an operation waited while no other program held the
# file.
#
#   bench/clerks.sh BUILD_DIR [OPERATIONS]
#
# BUILD_DIR holds quellmark and the assembled skeletons (build/); OPERATIONS
# (default 200) adds, then as many changes, per program. Not a test: it
# prints the figures and the goal (one program within 3x of the bare write
# made at the program's pace).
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
# writes (COB_SYNC on around the one statement), into a file opened once;
# it prints the microseconds of each WRITE, timed alone.
cat >"$work/bare_clock.c" <<'C'
#include <time.h>
void bare_now(long long *now) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  *now = (long long)t.tv_sec * 1000000 + t.tv_nsec / 1000;
}
void bare_pause(long long *us) {
  struct timespec t = {*us / 1000000, (long)(*us % 1000000 * 1000)};
  if (*us > 0) nanosleep(&t, 0);
}
C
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
       01  T1 PIC S9(18) COMP-5.
       01  T2 PIC S9(18) COMP-5.
       01  D PIC 9(9).
       01  P PIC S9(18) COMP-5 VALUE 0.
       PROCEDURE DIVISION.
           ACCEPT ARG FROM COMMAND-LINE.
           MOVE FUNCTION NUMVAL(ARG) TO N.
           ACCEPT P FROM ENVIRONMENT "BARE_PAUSE".
           OPEN OUTPUT F.
           CLOSE F.
           OPEN I-O F.
           PERFORM VARYING I FROM 1 BY 1 UNTIL I > N
               CALL STATIC "bare_pause" USING BY REFERENCE P
               MOVE I TO K
               MOVE "a record of about the customer's size" TO V
               SET ENVIRONMENT "COB_SYNC" TO "Y"
               CALL STATIC "bare_now" USING BY REFERENCE T1
               WRITE R
               CALL STATIC "bare_now" USING BY REFERENCE T2
               SET ENVIRONMENT "COB_SYNC" TO "N"
               COMPUTE D = T2 - T1
               DISPLAY D
           END-PERFORM.
           CLOSE F.
           MOVE 0 TO RETURN-CODE.
           STOP RUN.
COB
(cd "$work" && cobc -x -free bare.cob bare_clock.c -o bare) || fail "the bare program does not compile"

now_us() { echo $((${EPOCHREALTIME/./})); }

# The add and change keystrokes of customers FIRST to LAST (the change
# renames each).
adds_of() {
  local k
  for ((k = $1; k <= $2; k++)); do
    printf 'a%d\r%s\r%s\r%s\r%s\r%d\r%d\r%d\r' $k "Name $k" "Town $k" "P$k" "0123 $k" $((k * 7)) $((k % 100)) $((1900 + k % 100))
  done
}
changes_of() {
  local k
  for ((k = $1; k <= $2; k++)); do printf 'c%d\r%s\r\r\r\r\r\r\r' $k "Changed $k"; done
}

# wait_done SESSION KEY MESSAGE [TIMES LINES]: until the pane shows the last
# record with the message, back at the menu. With TIMES, first until that
# file of the runtime's lock times has LINES lines (two an operation),
# counted without a process of its own: asking tmux for the screen every
# few milliseconds loads the machine, and on this one that slows the very
# syncs measured (a C loop of syncs beside a tmux pane kept busy took a
# third longer).
wait_done() {
  local deadline=$((SECONDS + 300)) lines=()
  if [ -n "${4:-}" ]; then
    while :; do
      [ -f "$4" ] && mapfile -t lines <"$4"
      ((${#lines[@]} >= $5)) && break
      ((SECONDS < deadline)) || fail "$1 did not end its operations"
      sleep 0.05
    done
  fi
  until [ "$(PANE=$1 field 3 $C 5)" = "$(printf '%5d' "$2")" ] &&
        [ "$(PANE=$1 field $MESSAGE_ROW 1 79)" = "$3" ] &&
        [ "$(tm display -p -t "$1" '#{cursor_y},#{cursor_x}')" = "$((MENU_ROW - 1)),78" ]; do
    ((SECONDS < deadline)) || fail "$1 did not end its operations"
    sleep 0.005
  done
}

# run_programs COUNT [BLOCKS]: COUNT programs on one new file, each typing N
# adds and then N changes of its own keys at once, in BLOCKS parts (1 by
# default) with the command BETWEEN run after each; ADD_US and CHANGE_US
# become the slowest program's time per operation, BETWEEN's not counted.
run_programs() {
  local count=$1 blocks=${2:-1} p start b first last what message
  rm -f "$work/customers.dat" "$work/customers.dat.log"
  start_program custmaint maker
  PANE=maker create_data_file
  PANE=maker end_program
  for ((p = 1; p <= count; p++)); do
    rm -f "$work/times.$p"
    tm new-session -d -x 80 -y 25 -s p$p \
      "cd '$work' && QMRT_OPERATION_TIMES=times.$p ./custmaint 2>stderr.p$p; echo \$? >status.p$p; exec sleep 600"
    PANE=p$p wait_cursor $MENU_ROW 79
  done
  for what in adds changes; do
    message="Customer added."
    [ $what = changes ] && message="Customer changed."
    local spent=0
    for ((b = 0; b < blocks; b++)); do
      start=$(now_us)
      for ((p = 1; p <= count; p++)); do
        first=$((10000 * p + b * N / blocks)) last=$((10000 * p + (b + 1) * N / blocks - 1))
        tm send-keys -t p$p -l -- "$(${what}_of $first $last)"
      done
      for ((p = 1; p <= count; p++)); do
        wait_done p$p $((10000 * p + (b + 1) * N / blocks - 1)) "$message" \
          "$work/times.$p" $((2 * (b + 1) * N / blocks))
      done
      spent=$((spent + $(now_us) - start))
      ${BETWEEN:-}
    done
    [ $what = adds ] && ADD_US=$((spent / N)) || CHANGE_US=$((spent / N))
    for ((p = 1; p <= count; p++)); do mv "$work/times.$p" "$work/$what.$count.$p"; done
  done
  for ((p = 1; p <= count; p++)); do PANE=p$p end_program; done
  [ "$(records "$work/customers.dat" | wc -l)" = $((count * N)) ] || fail "the file lacks records"
}

# The bare write's time, each WRITE timed alone. The disk's sync time
# drifts by a third and more within a minute here, so the bare program
# writes N/5 records before the one program's adds and after each fifth of
# its adds and changes, and the median of all these writes is the bare
# write's time. A sync also costs more the longer the disk was idle before
# it (on this machine a synced write one every 3 ms took three times as
# long as one straight after another), and the program's operations come
# one every few milliseconds (the form's screen work between them): so
# after each fifth the bare program also writes N/5 records at the pace
# of the program's writes in that fifth, a pause before each.
bare_writes() {
  (cd "$work" && BARE_PAUSE=0 ./bare $((N / 5))) >>"$work/bare_times"
  [ -f "$work/times.1" ] || return 0
  local pace
  pace=$(awk '$1 == "W" {print $5}' "$work/times.1" | sort -n |
         awk 'NR > 1 {print $1 - last} {last = $1}' | sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)] + 0}')
  ((pace > 0)) || return 0
  echo "$pace" >>"$work/paces"
  (cd "$work" && BARE_PAUSE=$pace ./bare $((N / 5))) >>"$work/paced_times"
}
median_of() { sort -n "$1" | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)] + 0}'; }
spread_of() { sort -n "$1" | awk '{v[NR] = $1} END {print v[int(NR / 10) + 1] + 0 "-" v[int(NR * 9 / 10)] + 0}'; }
rm -f "$work/bare_times" "$work/paced_times" "$work/paces"
bare_writes
BETWEEN=bare_writes run_programs 1 5
bare_us=$(median_of "$work/bare_times") bare_spread=$(spread_of "$work/bare_times")
paced_us=$(median_of "$work/paced_times") paced_spread=$(spread_of "$work/paced_times")
pace_us=$(median_of "$work/paces")
one_add=$ADD_US one_change=$CHANGE_US
run_programs 3
three_add=$ADD_US three_change=$CHANGE_US

printf '\n%-44s %10s\n' "operation ($N each)" "time"
printf '%-44s %8d us  (%d writes, 10th to 90th percentile %s us)\n' "bare synced COBOL write, back to back" $bare_us \
  "$(wc -l <"$work/bare_times")" "$bare_spread"
printf '%-44s %8d us  (%d writes, one every %d us, 10th to 90th percentile %s us)\n' "bare synced COBOL write, at the program's pace" \
  $paced_us "$(wc -l <"$work/paced_times")" $pace_us "$paced_spread"
printf '%-44s %8d us\n' "confirmed add, one program" $one_add
printf '%-44s %8d us\n' "confirmed change, one program" $one_change
printf '%-44s %8d us  (per program, all three at once)\n' "confirmed add, three programs" $three_add
printf '%-44s %8d us\n' "confirmed change, three programs" $three_change
echo "(typed ahead in tmux: the form's screen work included)"

# The operations alone, as the programs' runtime timed each lock: the
# file work of one add (its key's look-up, then the write) and one change.
for count in 1 3; do
  for what in adds changes; do
    echo
    echo "$what, $count program(s), the file work alone:"
    python3 "$(dirname "$0")/operation_times.py" --bare $bare_us --paced $paced_us "$work/$what.$count".*
  done
done
echo
echo "goal: one confirmed add or change, one program, within 3x of the bare write at the program's pace"
