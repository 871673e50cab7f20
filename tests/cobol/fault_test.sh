#!/usr/bin/env bash
# The faults that the customer program (data/example.txt with the shipped
# skeleton RMCBL-I.QVX) must come through with its data file whole. The
# program runs on a real terminal (a tmux pane of 80 x 25) and is typed into
# as a person does; what it stored is read with Berkeley DB's own dump tool
# (read_records.py), never only through the program.
#
#   fault_test.sh QUELLMARK CASE
#
# CASE durable   kill -9 right after each confirmed add, change and delete,
#                and in the middle of a run of adds typed ahead
#      disk      a full file system (a small tmpfs) and one that fills up
#      lock      other programs on the same data file, by its name and
#                through links of both kinds, "..", a bind mount, beside a
#                lock file of the old kind; a holder of the file's lock on
#                each path, waited for
#      terminal  the terminal closed while a field of Add or Change waits
#      signals   SIGINT, SIGTERM and SIGHUP while the program waits, while
#                a change is written and while the program ends
#      damage    truncated and overwritten data files, refused at start
#      keys      typing ahead at the delete question; Left, F1, Up, F10 and
#                Escape with no runtime setting in the environment
#      share     two programs on one file: adds of different keys and of
#                the same key, change and delete over a record the other
#                changed or deleted meanwhile, browsing the other's adds
#      stress    three programs doing random operations at once, one of
#                them killed with -9 at random moments
#      exchange  the import and exports while two programs add records
#      check     a change left in flight over a record on file, found at
#                the start and in the middle of an add: the record shown
#                as it is on file; the export's and the import's report
#
# A case runs all its trials and then lists every one that went wrong.
# Exit status 0: passed; 77: skipped (no cobc, tmux or dump tool, or for
# the disk case no tmpfs); anything else: failed.
set -euo pipefail
QUELLMARK=$(realpath "$1")
case_name=$2
. "$(dirname "$0")/lib.sh"
command -v db5.3_dump >/dev/null || command -v db_dump >/dev/null ||
  { echo "no db5.3_dump or db_dump to read the data file with"; exit 77; }
qm_setup
trap fault_cleanup EXIT

MENU_ROW=22
MESSAGE_ROW=24
C=21                         # every field starts in column 21
DATA=customers.dat
PROG=custmaint
STARTED=()                   # every program started, by pid

# Programs that hang are ended here, by their pid (with the children they
# forked), before the work directory goes; a pid that no longer names this
# program is left alone.
fault_cleanup() {
  local pid child
  for pid in "${STARTED[@]}"; do
    [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = $PROG ] || continue
    for child in $(pgrep -P "$pid" -x $PROG); do kill -9 "$child" 2>/dev/null || true; done
    kill -9 "$pid" 2>/dev/null || true
  done
  qm_cleanup
}

step="generating"
generate "$QM_SOURCE/data/example.txt" "$(skeleton RMCBL-I.QVX)" $PROG

# journal_state: "ahead" when the journal of the work directory's data file
# holds an operation that the file does not show as done (the next program
# to take the file finishes it), else "even".
journal_state() { python3 "$QM_TESTS/cobol/journal_state.py" "$work/$DATA" 5; }

# start_in DIR SESSION [COMMAND...]: the program run in DIR (its data file
# is DIR/customers.dat), with the command before it if one is given (env
# ...). Its exit status lands in the work directory's status.SESSION, its
# standard error in stderr.SESSION.
start_in() {
  local dir=$1 session=$2
  shift 2
  rm -f "$work/status.$session"
  tm new-session -d -x 80 -y 25 -s "$session" \
    "cd '$dir' && $* '$work/$PROG' 2>'$work/stderr.$session'; echo \$? >'$work/status.$session'; exec sleep 600"
}

# clean_start DIR WHAT: a start in DIR that reaches the menu with no message
# (nothing to mend, nothing refused), then E.
clean_start() {
  start_in "$1" qm
  wait_start qm
  [ "$START" = menu ] && [ -z "$START_MESSAGE" ] || problem "$2: $START $START_MESSAGE"
  [ "$START" != menu ] || end_program
}

# find_program SESSION: PID becomes the pid of the program in the pane.
find_program() {
  local pane deadline=$((SECONDS + TIMEOUT))
  pane=$(tm display -p -t "$1" '#{pane_pid}')
  PID=
  until PID=$(pgrep -P "$pane" -x $PROG | head -n 1) && [ -n "$PID" ]; do
    ((SECONDS < deadline)) || fail "no program runs in $1"
    sleep 0.02
  done
  STARTED+=("$PID")
}

# The state letter of a process (R, S, Z, ...), or "gone".
proc_state() {
  local stat
  { read -r stat <"/proc/$1/stat"; } 2>/dev/null || { echo gone; return; }
  stat=${stat##*) }
  echo "${stat%% *}"
}
running() { local s; s=$(proc_state "$1"); [ "$s" != gone ] && [ "$s" != Z ] && [ "$s" != X ]; }

# ended PID SECONDS: true once the process has ended, false if it still
# runs after that many seconds. ENDED_MS: how long it took.
ended() {
  local start=$EPOCHREALTIME deadline=$((SECONDS + $2))
  while running "$1"; do
    ((SECONDS < deadline)) || { ENDED_MS=-1; return 1; }
    sleep 0.01
  done
  ENDED_MS=$(( (${EPOCHREALTIME/./} - ${start/./}) / 1000 ))
}

# hung_at PID: where a process that does not end waits: its state and
# kernel wait, and with gdb at hand the functions on its stack, innermost
# first.
hung_at() {
  local where
  where="$(proc_state "$1"), $({ tr -d '\0' <"/proc/$1/wchan"; } 2>/dev/null || true)"
  if command -v gdb >/dev/null; then
    where="$where; stack: $(timeout 20 gdb -p "$1" -batch -ex bt 2>/dev/null |
      sed 's/<signal handler called>/[signal-handler] /' |
      sed -n 's/^#[0-9]* *\(0x[0-9a-f]* in \)\{0,1\}\([^ ]*\) .*/\2/p' | head -n 24 | tr '\n' ' ' || true)"
  fi
  echo "$where"
}

# pause_us N: waits N microseconds, without starting a process.
exec 9<> <(:)
pause_us() { local t; printf -v t '%d.%06d' $(($1 / 1000000)) $(($1 % 1000000)); read -r -t "$t" -u 9 || true; }

# The record of customer KEY as the program stores it, every field derived
# from the key (NAME replaces the name), and the keystrokes of its Add.
record_of() {
  local k=$((10#$1)) name=${2:-Name $((10#$1))}
  printf '%05d%-30s%-20s%-8s%-15s%07d%02d%04d' \
    $k "$name" "Town $k" "P$k" "0123 $k" $((k * 7)) $((k % 100)) $((1900 + k % 100))
}
keystrokes_of() {
  local k=$((10#$1))
  printf 'a%d\r%s\r%s\r%s\r%s\r%d\r%d\r%d\r' \
    $k "Name $k" "Town $k" "P$k" "0123 $k" $((k * 7)) $((k % 100)) $((1900 + k % 100))
}
send_add() { tm send-keys -t "${PANE:-qm}" -l -- "$(keystrokes_of "$1")"; }

# begin_edit CHOICE KEY NAME: the form's Add (a) or Change (c) of KEY, the
# name typed; other_fields VALUE: VALUE typed into each field after the
# name ("" keeps what the field shows), which ends the operation.
begin_edit() { choose $1; type_at 3 $C $2; type_at 5 $C "$3"; }
other_fields() { local r; for r in 6 7 8 10 11 12; do type_at $r $C "$1"; done; }

# add_and_wait KEY: the whole Add typed at once; MSG becomes the message it
# ended with, once the menu waits again with that record on the screen.
add_and_wait() {
  local shown deadline=$((SECONDS + TIMEOUT))
  shown=$(printf '%5d' $((10#$1)))
  send_add "$1"
  while :; do
    if [ "$(tm display -p -t "${PANE:-qm}" '#{cursor_y},#{cursor_x}')" = "$((MENU_ROW - 1)),78" ] &&
       [ "$(field 3 $C 5)" = "$shown" ]; then
      MSG=$(field $MESSAGE_ROW 1 79)
      [ -z "$MSG" ] || return 0
    fi
    ((SECONDS < deadline)) || fail "the add of $1 never ended"
    sleep 0.02
  done
}

# The expected records (keys of the array MODEL, values the records), in
# key order, and the records on file.
expected() { local k; for k in "${!MODEL[@]}"; do echo "${MODEL[$k]}"; done | sort; }
on_file() { records "$1/$DATA" 2>&1 || true; }

# check_file DIR WHAT: the records on file are those of MODEL.
check_file() {
  local got
  got=$(on_file "$1")
  [ "$got" = "$(expected)" ] ||
    problem "$2: $(diff <(expected) <(echo "$got") | grep '^[<>]' | head -n 6 | sed 's/^< /missing: /; s/^> /on file: /' | tr '\n' ';')"
}

# wait_start SESSION [SECONDS]: waits until the menu or a refusal shows.
# START is "menu" (with START_MESSAGE the message row), "refused" (with the
# rows of the refusal in START_MESSAGE), "ended" (the program ended without
# either; START_MESSAGE its status and standard error), or "hung".
wait_start() {
  local deadline=$((SECONDS + ${2:-$TIMEOUT}))
  START_MESSAGE=
  while ((SECONDS < deadline)); do
    if [ -s "$work/status.$1" ]; then
      START=ended
      START_MESSAGE="status $(cat "$work/status.$1"), standard error: $(cat "$work/stderr.$1" 2>/dev/null)"
      return
    fi
    if [ "$(PANE=$1 row 6)" = "Press Enter to end." ]; then
      START=refused
      START_MESSAGE="$(PANE=$1 row 3 | sed 's/ *$//') / $(PANE=$1 row 4 | sed 's/ *$//')"
      return
    fi
    if [ "$(tm display -p -t "$1" '#{cursor_y},#{cursor_x}')" = "$((MENU_ROW - 1)),78" ] &&
       PANE=$1 row $MENU_ROW | grep -qF "Choice:"; then
      sleep 0.05
      START=menu
      START_MESSAGE=$(PANE=$1 field $MESSAGE_ROW 1 79)
      return
    fi
    sleep 0.02
  done
  START=hung
}

# A file of N records (keys from 1001 on), typed ahead into the program and
# ended with E; the records are checked.
make_file() {
  local dir=$1 n=$2 k last=$((1000 + $2))
  declare -gA MODEL=()
  start_in "$dir" maker
  PANE=maker create_data_file
  PANE=maker wait_cursor $MENU_ROW 79
  for ((k = 1001; k <= last; k++)); do
    PANE=maker send_add $k
    MODEL[$k]=$(record_of $k)
  done
  local deadline=$((SECONDS + TIMEOUT + n / 50))
  until [ "$(PANE=maker field 3 $C 5)" = "$(printf '%5d' $last)" ] &&
        [ "$(PANE=maker field $MESSAGE_ROW 1 79)" = "Customer added." ]; do
    ((SECONDS < deadline)) || fail "the $n adds typed ahead did not end"
    sleep 0.05
  done
  PANE=maker end_program
  [ "$(on_file "$dir")" = "$(expected)" ] || fail "the $n records typed ahead are not on file as typed"
}

# change_trials SIGNAL COUNT [COMMAND...]: the signal sent right after the
# Enter of a Change's last field, after a random delay that lands some
# signals before, some during and some after the write. The record is then
# the old one or the new one, whole, the others as they were, and the next
# start takes the file, perhaps mending the change.
change_trials() {
  local signal=$1 count=$2 trial delay before_line during=0 changed=0 r
  shift 2
  for trial in $(seq 1 "$count"); do
    step="SIG$signal while a change is written, trial $trial"
    start_in "$work" qm "$@"
    wait_start qm
    if [ "$START" != menu ]; then problem "the start: $START $START_MESSAGE"; tm kill-session -t qm; continue; fi
    case $START_MESSAGE in
      "") ;;
      "The last change (key 01002) was finished after the program stopped." |\
      "The last change (key 01002) was made before the program stopped.")
        during=$((during + 1)) ;;
      *) problem "the start said: $START_MESSAGE" ;;
    esac
    check_file "$work" "after the start"
    find_program qm
    choose c
    type_at 3 $C 1002
    type_at 5 $C "Change $trial"
    for r in 6 7 8 10 11; do type_at $r $C ""; done
    wait_cursor 12 $C
    delay=$((RANDOM % 1500))
    keys Enter
    pause_us $delay
    kill -"$signal" "$PID"
    ended "$PID" 3 || { problem "the program still runs 3 s after SIG$signal ${delay} us after the Enter ($(hung_at "$PID"))"; kill -9 "$PID" 2>/dev/null || true; }
    tm kill-session -t qm
    before_line=${MODEL[1002]}
    MODEL[1002]=$(record_of 1002 "Change $trial")
    # made, or confirmed by the journal (the next start finishes it)
    if [ "$(on_file "$work")" = "$(expected)" ] ||
       [ "$(journal_state)" = ahead ]; then
      changed=$((changed + 1))
    else
      MODEL[1002]=$before_line
      check_file "$work" "SIG$signal ${delay} us after the Enter"
    fi
  done
  echo "SIG$signal: changes made before the signal: $changed of $count; starts that mended a change: $during"
}

# ---------------------------------------------------------------------------
durable_case() {
  declare -gA MODEL=()
  step="kill -9 right after a confirmed operation"
  start_program $PROG
  create_data_file
  wait_cursor $MENU_ROW 79
  end_program
  # OPERATION|KEY|NEW NAME
  local op key name
  while IFS='|' read -r op key name; do
    step="kill -9 right after: $op $key"
    start_program $PROG
    wait_start qm
    [ "$START" = menu ] || fail "the start before $op $key: $START $START_MESSAGE"
    [ -z "$START_MESSAGE" ] || problem "the start after a confirmed operation says: $START_MESSAGE"
    find_program qm
    case $op in
      add)
        add_and_wait "$key"
        [ "$MSG" = "Customer added." ] || fail "the add said: $MSG"
        MODEL[$key]=$(record_of "$key") ;;
      change)
        begin_edit c "$key" "$name"
        other_fields ""
        wait_row $MESSAGE_ROW "Customer changed."
        MODEL[$key]=$(record_of "$key" "$name") ;;
      delete)
        choose d
        type_at 3 $C "$key"
        wait_row $MESSAGE_ROW "Delete this Customer? Type Y or N, then Enter:"
        text y; keys Enter
        wait_row $MESSAGE_ROW "Customer deleted."
        unset "MODEL[$key]" ;;
    esac
    kill -9 "$PID"
    [ "$(wait_status qm)" = 137 ] || fail "the program was not ended by the kill"
    check_file "$work" "after the kill"
    tm kill-session -t qm
  done <<'STEPS'
add|1001|
add|1002|
add|1003|
change|1002|Changed once
delete|1001|
change|1003|Changed twice
change|1002|Changed again
add|1004|
delete|1004|
add|1001|
STEPS

  # Adds typed ahead, killed at a random moment of the run: every add that
  # the screen showed as done is on file, nothing else but the one in
  # flight, each record whole; the next start takes the file.
  local round next=1005 confirmed last sender t0 wait_ms snapshot shown k
  for round in 1 2 3 4; do
    step="kill -9 among adds typed ahead, round $round"
    start_program $PROG
    wait_start qm
    [ "$START" = menu ] || { problem "the start after the kill: $START $START_MESSAGE"; break; }
    local made="The last add (key $(printf %05d $((next - 1)))) was made before the program stopped."
    local not_made="The last add (key $(printf %05d $next)) was not made: the program stopped."
    local finished="The last add (key $(printf %05d $((next - 1)))) was finished after the program stopped."
    # The first round follows a kill after a confirmed add: nothing to mend.
    if [ -n "$START_MESSAGE" ] && { ((round == 1)) ||
         { [ "$START_MESSAGE" != "$made" ] && [ "$START_MESSAGE" != "$not_made" ] &&
           [ "$START_MESSAGE" != "$finished" ]; }; }; then
      problem "the start after the kill says: $START_MESSAGE"
    fi
    check_file "$work" "after the start"
    find_program qm
    # 150 adds go out while the screen is watched; the kill comes after a
    # random time.
    ( for ((k = next; k < next + 150; k++)); do send_add $k; done ) &
    sender=$!
    confirmed=0
    t0=${EPOCHREALTIME/./}
    wait_ms=$((20 + RANDOM % 200))
    while (( (${EPOCHREALTIME/./} - t0) / 1000 < wait_ms )); do
      snapshot=$(tm capture-pane -p -t qm)
      if [ "$(sed -n "${MESSAGE_ROW}p" <<<"$snapshot" | sed 's/ *$//')" = "Customer added." ]; then
        shown=$(sed -n 3p <<<"$snapshot" | cut -c $C-$((C + 4)) | tr -d ' ')
        [ -n "$shown" ] && ((shown > confirmed)) && confirmed=$shown
      fi
    done
    kill -9 "$PID"
    wait "$sender" || true
    wait_status qm >/dev/null
    tm kill-session -t qm
    # The file: the keys from 1001 on without a gap, to some last one.
    local -A present=()
    for k in $(on_file "$work" | cut -c1-5); do present[$((10#$k))]=1; done
    last=$((next - 1))
    while [ -n "${present[$((last + 1))]:-}" ]; do last=$((last + 1)); done
    # an add the journal confirmed and the kill cut off: the next start
    # finishes it
    local ahead=no
    if [ "$(journal_state)" = ahead ]; then
      last=$((last + 1))
      ahead=yes
    fi
    for ((k = next; k <= last; k++)); do MODEL[$k]=$(record_of $k); done
    ((confirmed == 0 || last >= confirmed)) ||
      problem "the screen showed $confirmed added, but the file ends at $last"
    # (the file is checked after the next start, which finishes an add
    # left in the journal alone)
    [ $ahead = yes ] ||
      check_file "$work" "after the kill ($((last - next + 1)) of the adds on file, $confirmed seen done)"
    echo "round $round: killed after $wait_ms ms, $confirmed seen added, file up to $last${START_MESSAGE:+ (the start before: $START_MESSAGE)}"
    next=$((last + 1))
  done
  step="the start after the kills"
  start_program $PROG
  wait_start qm
  [ "$START" = menu ] || problem "the start after the kills: $START $START_MESSAGE"
  [ "$START" != menu ] || end_program

  # kill -9 while a change is written: the journal puts the record back.
  change_trials KILL 20
  step="the start after the kills during changes"
  start_program $PROG
  wait_start qm
  [ "$START" = menu ] || problem "the start: $START $START_MESSAGE"
  [ "$START" != menu ] || end_program
  step="a start after a clean end"
  clean_start "$work" "a start after a clean end"
  check_file "$work" "at the end"
  finish "every confirmed add, change and delete survives kill -9, and so does a run of adds"
}

# ---------------------------------------------------------------------------
# no_bdb SESSION WHAT: the form holds nothing of the database library.
no_bdb() {
  ! tm capture-pane -p -t "$1" | sed -n 1,25p | grep -q BDB ||
    problem "$2: the database library wrote over the form: $(tm capture-pane -p -t "$1" | grep BDB | head -n 2)"
}

# unmount DIR: once the processes that stood in it are gone.
unmount() {
  local i
  for i in $(seq 1 50); do
    umount "$1" 2>/dev/null && return
    sleep 0.1
  done
  fail "$1 cannot be unmounted"
}

disk_case() {
  local mnt=$work/disk full="Disk full: nothing written to $DATA (file status 34)."
  mkdir "$mnt"
  mount -t tmpfs -o size=64k tmpfs "$mnt" 2>/dev/null || { echo "skipped: cannot mount a tmpfs"; exit 77; }
  QM_CLEANUP_EXTRA="umount -l '$mnt' 2>/dev/null || true"

  step="a full file system: making the file"
  make_file "$work" 5
  cp "$work/$DATA" "$work/$DATA.journal" "$mnt/"
  dd if=/dev/zero of="$mnt/filler" bs=4096 2>/dev/null || true
  [ "$(df -B1 --output=avail "$mnt" | tail -n 1 | tr -d ' ')" = 0 ] || fail "the tmpfs is not full"

  step="a full file system"
  start_in "$mnt" qm
  wait_start qm
  [ "$START" = menu ] || fail "the program did not start on a full disk: $START $START_MESSAGE"
  find_program qm
  add_and_wait 2001
  [ "$MSG" = "$full" ] || problem "an add on a full disk said: $MSG"
  no_bdb qm "the add"
  # A change and a delete: what the message says is what the file holds.
  begin_edit c 1002 "Full disk name"
  other_fields ""
  wait_cursor $MENU_ROW 79
  MSG=$(field $MESSAGE_ROW 1 79)
  case $MSG in
    "Customer changed.") MODEL[1002]=$(record_of 1002 "Full disk name") ;;
    "$full") ;;
    *) problem "a change on a full disk said: $MSG" ;;
  esac
  no_bdb qm "the change"
  choose d
  type_at 3 $C 1003
  wait_row $MESSAGE_ROW "Delete this Customer?"
  text y; keys Enter
  wait_cursor $MENU_ROW 79
  MSG=$(field $MESSAGE_ROW 1 79)
  case $MSG in
    "Customer deleted.") unset "MODEL[1003]" ;;
    "$full") ;;
    *) problem "a delete on a full disk said: $MSG" ;;
  esac
  no_bdb qm "the delete"
  add_and_wait 2002
  [ "$MSG" = "$full" ] || problem "a second add on a full disk said: $MSG"
  # Still usable: a look-up, then E.
  choose l
  type_at 3 $C 1004
  wait_row $MESSAGE_ROW "Customer found."
  expect_field 5 $C 30 "Name 1004"
  no_bdb qm "the look-up"
  choose e
  local status
  status=$(wait_status qm)
  [ "$status" = 0 ] || problem "E after the refusals ended the program with status $status"
  check_file "$mnt" "after the refused writes"
  tm kill-session -t qm
  unmount "$mnt"

  # A file system with a little more room than the program keeps free:
  # adds are taken until the room is used up, then refused.
  step="a file system that fills up"
  mount -t tmpfs -o size=2m tmpfs "$mnt" || fail "the second tmpfs cannot be mounted"
  start_in "$mnt" qm
  create_data_file
  wait_cursor $MENU_ROW 79
  find_program qm
  declare -gA MODEL=()
  local avail
  avail=$(df -B1 --output=avail "$mnt" | tail -n 1 | tr -d ' ')
  dd if=/dev/zero of="$mnt/filler" bs=4096 count=$(((avail - 1048576 - 12288) / 4096)) 2>/dev/null
  local k refused=() taken=0
  for ((k = 1001; k < 1400 && ${#refused[@]} < 3; k++)); do
    add_and_wait $k
    case $MSG in
      "Customer added.")
        ((${#refused[@]} == 0)) || problem "add $k was taken after an add had been refused"
        MODEL[$k]=$(record_of $k)
        taken=$((taken + 1)) ;;
      "$full") refused+=("$k") ;;
      *) problem "add $k said: $MSG"; break ;;
    esac
  done
  echo "adds taken: $taken, then refused: ${refused[*]}"
  ((taken > 0)) || problem "no add was taken with 12 KiB above the margin"
  ((${#refused[@]} > 0)) || problem "no add was refused after $taken adds"
  no_bdb qm "the adds"
  check_file "$mnt" "after the refusals (the refused adds were: ${refused[*]})"
  # A refused add found on file was reported; it is not reported again.
  local -A present=()
  for k in $(on_file "$mnt" | cut -c1-5); do present[$((10#$k))]=1; done
  for k in "${refused[@]}"; do [ -z "${present[$k]:-}" ] || MODEL[$k]=$(record_of "$k"); done
  # With room again, an add is taken.
  rm "$mnt/filler"
  add_and_wait 1500
  [ "$MSG" = "Customer added." ] || problem "an add with room again said: $MSG"
  [ "$MSG" != "Customer added." ] || MODEL[1500]=$(record_of 1500)
  end_program
  check_file "$mnt" "at the end"
  clean_start "$mnt" "the start after the full disk"
  finish "a full disk refuses adds and keeps every record"
}

# ---------------------------------------------------------------------------
lock_case() {
  # Both asked whether to create the missing file, both say Y: one makes
  # it, and the other must not make it again over the first one's records.
  step="two programs asked to create the same file"
  mkdir "$work/new"
  start_in "$work/new" newone
  start_in "$work/new" newtwo
  PANE=newone wait_row 6 "Create it there? Type Y or N, then Enter:"
  PANE=newtwo wait_row 6 "Create it there? Type Y or N, then Enter:"
  PANE=newone create_data_file
  PANE=newone wait_cursor $MENU_ROW 79
  PANE=newone add_and_wait 3001
  PANE=newtwo create_data_file
  PANE=newtwo wait_row 3 "The data file $DATA was created by another program meanwhile."
  PANE=newtwo wait_row 6 "Press Enter to end."
  PANE=newtwo keys Enter
  [ "$(wait_status newtwo)" != 0 ] || problem "the second creator ended with status 0"
  PANE=newone end_program
  [ "$(on_file "$work/new")" = "$(record_of 3001)" ] ||
    problem "the file made by the first holds: $(on_file "$work/new")"
  clean_start "$work/new" "the file made by the first"
  step="making the file"
  make_file "$work" 3
  step="other programs while the first is in a field"
  start_program $PROG one
  PANE=one wait_cursor $MENU_ROW 79
  PANE=one begin_edit a 2001 "Name 2001"
  PANE=one wait_cursor 6 $C
  cp "$work/$DATA" "$work/before"
  # Every path to the file leads to the same file and the same lock: links
  # of both kinds, "..", a bind mount; a lock file of the old kind beside it
  # means nothing.
  mkdir -p "$work/hard" "$work/symbolic" "$work/up/sub" "$work/bind"
  # The journal is found beside the name the program is given, so each
  # name gets the one journal the same way as the file.
  local file
  for file in $DATA $DATA.journal; do
    ln "$work/$file" "$work/hard/$file"
    ln -s "$work/$file" "$work/symbolic/$file"
    ln -s "../../$file" "$work/up/sub/$file"
  done
  local paths=("$work/hard" "$work/symbolic" "$work/up/sub") path n=0
  if mount --bind "$work" "$work/bind" 2>/dev/null; then
    QM_CLEANUP_EXTRA="umount -l '$work/bind' 2>/dev/null || true"
    paths+=("$work/bind")
  else
    echo "(no bind mount: not tried)"
  fi
  echo "a lock file of the old kind" >"$work/$DATA.lock"
  for path in "$work" "${paths[@]}"; do
    n=$((n + 1))
    start_in "$path" other$n
    wait_start other$n
    [ "$START" = menu ] && [ -z "$START_MESSAGE" ] ||
      problem "the program in ${path#$work/} did not start beside the first: $START $START_MESSAGE"
    [ "$START" != menu ] || PANE=other$n end_program
  done
  rm -f "$work/$DATA.lock"
  cmp -s "$work/$DATA" "$work/before" || problem "the programs that only started changed the data file"
  # flock(1) takes the programs' own lock (flock(2) on the file), here
  # through each of the other paths: the first program waits for it, says
  # so, and goes on by itself once it is let go.
  step="the first program waits for a holder of the lock"
  local holder r
  hold_lock() {
    flock -o -x "$1/$DATA" sleep 600 </dev/null >/dev/null 2>&1 &
    holder=$!
    until ! flock -n -s "$work/$DATA" true; do sleep 0.01; done
  }
  # The holder's command ends first, then flock(1) itself, which lets go.
  let_go() {
    pkill -P "$holder" -x sleep || true
    wait "$holder" 2>/dev/null || true
  }
  hold_lock "${paths[0]}"
  PANE=one type_at 6 $C "Town 2001"
  for r in 7 8 10 11 12; do PANE=one type_at $r $C 1; done
  PANE=one wait_row $MESSAGE_ROW "Waiting for another program ..."
  [ "$(PANE=one field 3 $C 5)" = " 2001" ] || problem "the waiting add does not show its record"
  let_go
  PANE=one wait_row $MESSAGE_ROW "Customer added."
  MODEL[2001]=$(printf '%05d%-30s%-20s%-8s%-15s%07d%02d%04d' 2001 "Name 2001" "Town 2001" 1 1 1 1 1)
  for path in "${paths[@]:1}"; do
    hold_lock "$path"
    PANE=one choose l
    PANE=one type_at 3 $C 1002
    PANE=one wait_row $MESSAGE_ROW "Waiting for another program ..."
    let_go
    PANE=one wait_row $MESSAGE_ROW "Customer found."
    [ "$(PANE=one field 5 $C 30)" = "Name 1002" ] || problem "the look-up through ${path#$work/} shows '$(PANE=one field 5 $C 30)'"
  done
  if [ ${#paths[@]} = 4 ]; then umount "$work/bind" && QM_CLEANUP_EXTRA=; fi
  rm "$work/hard/$DATA" "$work/hard/$DATA.journal"
  PANE=one end_program
  check_file "$work" "after the first ended"

  step="a start after a program was killed"
  start_program $PROG four
  wait_start four
  [ "$START" = menu ] && [ -z "$START_MESSAGE" ] || problem "the start after the first: $START $START_MESSAGE"
  find_program four
  kill -9 "$PID"
  wait_status four >/dev/null
  start_program $PROG five
  wait_start five
  [ "$START" = menu ] || problem "the start after kill -9: $START $START_MESSAGE"
  [ "$START" != menu ] || PANE=five end_program
  check_file "$work" "at the end"
  finish "programs share the file on every path, and wait for a holder of its lock"
}

# ---------------------------------------------------------------------------
# The terminal closes (kill-session or kill-pane) while a field of an Add
# or a Change waits, after a random number of fields, sometimes with text
# typed into the waiting field and not yet entered. Before it, one add is
# confirmed in the same run.
terminal_case() {
  step="making the file"
  make_file "$work" 5
  local rows=(5 6 7 8 10 11 12) values=(Half Gone XX 999 1234567 99 2099)
  local trial op key fields half how i next=3001
  for trial in $(seq 1 44); do
    if ((trial % 2)); then op=Add; key=$((5000 + trial)); else op=Change; key=$((1001 + trial % 5)); fi
    step="terminal closed in $op, trial $trial"
    start_program $PROG
    wait_start qm
    if [ "$START" != menu ] || [ -n "$START_MESSAGE" ]; then
      problem "the start: $START $START_MESSAGE"
      [ "$START" = menu ] || { tm kill-session -t qm; continue; }
    fi
    find_program qm
    add_and_wait $next
    [ "$MSG" = "Customer added." ] || fail "the add before the close said: $MSG"
    MODEL[$next]=$(record_of $next)
    next=$((next + 1))
    fields=$((RANDOM % 7)); half=$((RANDOM % 2)); how=kill-session
    ((RANDOM % 2)) || how=kill-pane
    if [ $op = Add ]; then choose a; else choose c; fi
    type_at 3 $C $key
    for ((i = 0; i < fields; i++)); do type_at "${rows[$i]}" $C "${values[$i]}"; done
    wait_cursor "${rows[$fields]}" $C
    ((half == 0)) || text "${values[$fields]:0:2}"
    sleep 0.05
    tm $how -t qm
    if ! ended "$PID" 3; then
      problem "$how after $fields fields (half-typed: $half): the program still runs 3 s later ($(hung_at "$PID"))"
      kill -9 "$PID" 2>/dev/null || true
    fi
    check_file "$work" "$how after $fields fields (half-typed: $half)"
  done
  # Closed at once, many times over: the program ends by itself on the dead
  # terminal while the hangup signal may still be on its way.
  local hangs=0
  for trial in $(seq 1 200); do
    step="terminal closed at the first field, trial $trial"
    start_program $PROG
    wait_start qm
    [ "$START" = menu ] || { problem "the start: $START $START_MESSAGE"; tm kill-session -t qm; continue; }
    find_program qm
    if ((trial % 2)); then choose a; type_at 3 $C 6000; else choose c; type_at 3 $C 1003; fi
    wait_cursor 5 $C
    how=kill-pane
    ((trial % 4 < 2)) || how=kill-session
    tm $how -t qm
    if ! ended "$PID" 3; then
      hangs=$((hangs + 1))
      problem "$how: the program still runs 3 s later ($(hung_at "$PID"))"
      kill -9 "$PID" 2>/dev/null || true
    fi
  done
  echo "programs that did not end after the terminal closed: $hangs of 200"
  check_file "$work" "after the closes at the first field"
  step="the start after the last close"
  clean_start "$work" "the last start"
  finish "a closed terminal writes nothing and keeps every record"
}

# ---------------------------------------------------------------------------
signals_case() {
  local default_signals=()
  env --default-signal=INT true 2>/dev/null && default_signals=(env --default-signal=INT,QUIT,TERM,HUP)
  step="making the file"
  make_file "$work" 5
  # In the pane, no "press a key" after the end; the file as before; the
  # next start finds nothing to mend.
  local signal moment r
  for signal in INT TERM HUP; do
    for moment in menu add-field delete-question change-field; do
      step="SIG$signal at $moment"
      start_in "$work" qm "${default_signals[@]}"
      wait_start qm
      [ "$START" = menu ] && [ -z "$START_MESSAGE" ] ||
        { problem "the start: $START $START_MESSAGE"; [ "$START" = menu ] || { tm kill-session -t qm; continue; }; }
      find_program qm
      case $moment in
        menu) ;;
        add-field) choose a; type_at 3 $C 4001; type_at 5 $C "Not kept"; wait_cursor 6 $C; text "Half" ;;
        delete-question) choose d; type_at 3 $C 1002; wait_row $MESSAGE_ROW "Delete this Customer?"; text y ;;
        change-field) choose c; type_at 3 $C 1003; type_at 5 $C "Not kept"; wait_cursor 6 $C ;;
      esac
      sleep 0.05
      kill -$signal "$PID"
      if ended "$PID" 3; then
        ((ENDED_MS <= 1000)) || problem "the program took $ENDED_MS ms to end"
        wait_status qm >/dev/null
        ! tm capture-pane -p -t qm | grep -qi "press a key" || problem "the program asked for a key after the signal"
      else
        problem "the program still runs 3 s after the signal ($(hung_at "$PID"))"
        kill -9 "$PID" 2>/dev/null || true
      fi
      tm kill-session -t qm
      check_file "$work" "after the signal"
    done
  done

  change_trials TERM 30 "${default_signals[@]}"

  # A signal while the program ends after E: it still ends.
  for trial in $(seq 1 40); do
    signal=$(printf 'INT\nTERM\nHUP' | sed -n "$((trial % 3 + 1))p")
    step="SIG$signal while the program ends, trial $trial"
    start_in "$work" qm "${default_signals[@]}"
    wait_start qm
    [ "$START" = menu ] || { problem "the start: $START $START_MESSAGE"; tm kill-session -t qm; continue; }
    find_program qm
    delay=$((RANDOM % 400))
    text e
    pause_us $delay
    kill -$signal "$PID" 2>/dev/null || true
    ended "$PID" 3 || { problem "the program still runs 3 s after SIG$signal ${delay} us after E ($(hung_at "$PID"))"; kill -9 "$PID" 2>/dev/null || true; }
    tm kill-session -t qm
  done
  step="the start after the signals"
  start_program $PROG
  wait_start qm
  [ "$START" = menu ] || problem "the last start: $START $START_MESSAGE"
  [ "$START" != menu ] || end_program
  check_file "$work" "at the end"
  finish "SIGINT, SIGTERM and SIGHUP end the program at once with the file whole"
}

# ---------------------------------------------------------------------------
# A file of many pages, damaged in several ways; each must be refused at
# start with the file left as it is.
damage_case() {
  step="making the file"
  make_file "$work" 2000
  cp "$work/$DATA" "$work/sound"
  local size pages
  size=$(stat -c %s "$work/sound")
  pages=$((size / 4096))
  ((pages > 3)) || fail "the file of 2000 records has only $pages pages"
  echo "the file: $size bytes, $pages pages"
  python3 -c 'import random, sys; random.seed(20240611); sys.stdout.buffer.write(bytes(random.randrange(256) for _ in range(4096)))' \
    >"$work/garbage"
  local damaged="The data file $DATA is damaged. Nothing was changed."
  local unreadable="The data file $DATA cannot be read or written (file status 30)."
  # Damage that takes the control record with it cannot be told from a file
  # of another program; the message says both, and what to do.
  local nocontrol="The data file $DATA has no control record:"
  # HOW|ARGUMENT: truncate to a size; garbage, random or zeros over a page.
  local how arg status problems_before r log_held log_named
  while IFS='|' read -r how arg; do
    arg=$((arg))
    step="$how $arg"
    problems_before=${#PROBLEMS[@]}
    cp "$work/sound" "$work/$DATA"
    rm -f "$work/$DATA.log"
    case $how in
      truncate) truncate -s "$arg" "$work/$DATA" ;;
      garbage) dd if="$work/garbage" of="$work/$DATA" bs=4096 seek="$arg" count=1 conv=notrunc 2>/dev/null ;;
      random) head -c 4096 /dev/urandom >"$work/random-page"
              dd if="$work/random-page" of="$work/$DATA" bs=4096 seek="$arg" count=1 conv=notrunc 2>/dev/null ;;
      zeros) dd if=/dev/zero of="$work/$DATA" bs=4096 seek="$arg" count=1 conv=notrunc 2>/dev/null ;;
    esac
    cp "$work/$DATA" "$work/before"
    start_program $PROG
    find_program qm
    wait_start qm 10
    case $START in
      hung) problem "nothing shows 10 s after the start (the program: $(hung_at "$PID"); $(for r in $(pgrep -P "$PID"); do echo "its child: $(hung_at "$r")"; done))"
            for r in $(pgrep -P "$PID"); do kill -9 "$r" 2>/dev/null || true; done
            kill -9 "$PID" 2>/dev/null || true ;;
      menu) problem "the damaged file was taken (message: '$START_MESSAGE')"; end_program ;;
      refused)
        case ${START_MESSAGE%% / *} in
          "$damaged" | "$unreadable" | "$nocontrol") ;;
          *) problem "refused as: $START_MESSAGE" ;;
        esac
        no_bdb qm "the refusal"
        log_named=no
        row 5 | grep -qF "$DATA.log" && log_named=yes
        keys Enter
        status=$(wait_status qm)
        [ "$status" != 0 ] || problem "the refusal ended with status 0"
        # The log is named when, and only when, it holds something.
        if [ -s "$work/$DATA.log" ]; then log_held=yes; else log_held=no; fi
        [ "${START_MESSAGE%% / *}" != "$damaged" ] || [ $log_named = $log_held ] ||
          problem "the log named: $log_named, the log holds something: $log_held" ;;
    esac
    cmp -s "$work/$DATA" "$work/before" || problem "the refused file changed"
    tm kill-session -t qm 2>/dev/null || true
    # A random page that went wrong is kept, to try it again.
    if [ $how = random ] && [ ${#PROBLEMS[@]} -gt $problems_before ]; then
      cp "$work/random-page" "${TMPDIR:-/tmp}/customers-random-page.$$"
      echo "the random page is kept in ${TMPDIR:-/tmp}/customers-random-page.$$ (written at page $arg)"
    fi
  done <<CASES
truncate|$size / 3
truncate|4096
truncate|4096 * 2
truncate|4096 * ($pages / 2)
truncate|4096 * ($pages - 1)
garbage|0
garbage|1
garbage|2
garbage|$pages / 2
garbage|$pages - 1
random|$pages / 2
zeros|0
zeros|1
zeros|2
zeros|$pages / 2
zeros|$pages - 1
CASES
  step="the sound file"
  cp "$work/sound" "$work/$DATA"
  clean_start "$work" "the sound file was not taken"
  finish "damaged data files are refused at start and left as they are"
}

# ---------------------------------------------------------------------------
keys_case() {
  step="making the file"
  make_file "$work" 5
  local bare=(env -u COB_SCREEN_EXCEPTIONS -u COB_SCREEN_ESC -u COB_INSERT_MODE -u ESCDELAY)
  start_in "$work" qm "${bare[@]}"
  wait_start qm
  [ "$START" = menu ] || fail "the start: $START $START_MESSAGE"

  step="yes at the delete question"
  local question="Delete this Customer? Type Y or N, then Enter:"
  # Typed once the question shows, and typed ahead with the key.
  local way
  for way in waiting ahead; do
    if [ $way = waiting ]; then
      choose d
      type_at 3 $C 1002
      wait_row $MESSAGE_ROW "$question"
      text yes; keys Enter
    else
      wait_cursor $MENU_ROW 79
      text "d1003"; keys Enter; text yes; keys Enter
    fi
    sleep 0.3
    [ ! -s "$work/status.qm" ] || fail "yes ($way) ended the program"
    expect_row $MESSAGE_ROW "$question"
    wait_cursor $MESSAGE_ROW 76
    text N; keys Enter
    wait_row $MESSAGE_ROW "Customer kept."
    check_file "$work" "after yes ($way)"
  done

  step="Left at the start of a field"
  choose a
  type_at 3 $C 2001
  wait_cursor 5 $C
  keys Left
  sleep 0.2
  wait_cursor 5 $C
  text "Left name"; keys Enter
  wait_cursor 6 $C
  keys Left
  sleep 0.2
  wait_cursor 6 $C
  text "Left town"; keys Enter

  step="back and cancel keys"
  # KEY|what it does
  local key effect
  while IFS='|' read -r key effect; do
    step="$key"
    wait_cursor 7 $C
    text "PC"; keys Enter
    wait_cursor 8 $C
    keys "$key"
    case $effect in
      back) wait_cursor 7 $C ;;
      cancel) wait_row $MESSAGE_ROW "Cancelled: nothing was written."
              check_file "$work" "after $key"
              choose a; type_at 3 $C 2001; type_at 5 $C "Left name"; type_at 6 $C "Left town" ;;
    esac
  done <<'KEYS'
F1|back
Up|back
F10|cancel
Escape|cancel
KEYS
  type_at 7 $C PC
  local r
  for r in 8 10 11 12; do type_at $r $C 7; done
  wait_row $MESSAGE_ROW "Customer added."
  MODEL[2001]=$(printf '%05d%-30s%-20s%-8s%-15s%07d%02d%04d' 2001 "Left name" "Left town" PC 7 7 7 7)
  end_program
  check_file "$work" "at the end"
  finish "type-ahead at the question, Left, F1, Up, F10 and Escape work without settings"
}

# killed_add KEY CALL N: a third program, started on the work directory's
# file, adds KEY and is killed (by strace) at its Nth CALL system call.
killed_add() {
  start_in "$work" three strace -f -o /dev/null -e trace=$2 -e inject=$2:signal=KILL:when=$3
  PANE=three wait_cursor $MENU_ROW 79
  PANE=three send_add $1
  [ "$(wait_status three)" = 137 ] || problem "the program was not killed at its $2 call $3"
  tm kill-session -t three
}

# found_by_look_up KEY: the pane's look-up of KEY says "Customer found.".
found_by_look_up() {
  choose l
  type_at 3 $C $1
  wait_row $MESSAGE_ROW "Customer"
  [ "$(field $MESSAGE_ROW 1 79)" = "Customer found." ] ||
    problem "the look-up of $1 said: $(field $MESSAGE_ROW 1 79)"
}

# ---------------------------------------------------------------------------
# Two programs on one file, each in its own pane: adds of different keys and
# of the same key, a change over a record the other changed or deleted since
# it was shown, and browsing that sees the other's adds.
share_case() {
  step="making the file"
  make_file "$work" 3
  start_program $PROG one
  start_program $PROG two
  wait_start one; [ "$START" = menu ] || fail "the first program: $START $START_MESSAGE"
  wait_start two; [ "$START" = menu ] || fail "the second program: $START $START_MESSAGE"

  step="both add, different keys"
  PANE=one add_and_wait 2001
  [ "$MSG" = "Customer added." ] || problem "the first's add said: $MSG"
  PANE=two add_and_wait 2002
  [ "$MSG" = "Customer added." ] || problem "the second's add said: $MSG"
  MODEL[2001]=$(record_of 2001)
  MODEL[2002]=$(record_of 2002)
  check_file "$work" "after adds of different keys"

  step="both add the same key"
  PANE=one begin_edit a 2003 "One 2003"
  PANE=one wait_cursor 6 $C
  PANE=two add_and_wait 2003
  [ "$MSG" = "Customer added." ] || problem "the second's add said: $MSG"
  MODEL[2003]=$(record_of 2003)
  PANE=one other_fields 1
  PANE=one wait_row $MESSAGE_ROW "Customer already on file: use C to change it."
  [ "$(PANE=one field 5 $C 30)" = "Name 2003" ] || problem "the refused add shows '$(PANE=one field 5 $C 30)'"
  check_file "$work" "after adds of the same key"

  step="change over a record the other changed"
  PANE=one begin_edit c 1001 "One 1001"
  PANE=one wait_cursor 6 $C
  PANE=two begin_edit c 1001 "Two 1001"
  PANE=two other_fields ""
  PANE=two wait_row $MESSAGE_ROW "Customer changed."
  MODEL[1001]=$(record_of 1001 "Two 1001")
  PANE=one other_fields ""
  PANE=one wait_row $MESSAGE_ROW "Changed by another program since it was shown; here is the record as it is now."
  [ "$(PANE=one field 5 $C 30)" = "Two 1001" ] || problem "the refused change shows '$(PANE=one field 5 $C 30)'"
  check_file "$work" "after the change over a changed record"
  # Now that it shows the record as it is, the change goes through.
  PANE=one begin_edit c 1001 "One 1001"
  PANE=one other_fields ""
  PANE=one wait_row $MESSAGE_ROW "Customer changed."
  MODEL[1001]=$(record_of 1001 "One 1001")

  step="change and delete over a record the other deleted"
  PANE=one begin_edit c 1002 "One 1002"
  PANE=one wait_cursor 6 $C
  PANE=two choose d
  PANE=two type_at 3 $C 1002
  PANE=two wait_row $MESSAGE_ROW "Delete this Customer? Type Y or N, then Enter:"
  PANE=two text y; PANE=two keys Enter
  PANE=two wait_row $MESSAGE_ROW "Customer deleted."
  unset 'MODEL[1002]'
  PANE=one other_fields ""
  PANE=one wait_row $MESSAGE_ROW "Deleted by another program since it was shown: nothing was written."
  # A delete of a record that the other changed since it was shown.
  PANE=one choose d
  PANE=one type_at 3 $C 1003
  PANE=one wait_row $MESSAGE_ROW "Delete this Customer? Type Y or N, then Enter:"
  PANE=two begin_edit c 1003 "Two 1003"
  PANE=two other_fields ""
  PANE=two wait_row $MESSAGE_ROW "Customer changed."
  MODEL[1003]=$(record_of 1003 "Two 1003")
  PANE=one text y; PANE=one keys Enter
  PANE=one wait_row $MESSAGE_ROW "Changed by another program since it was shown; here is the record as it is now."
  [ "$(PANE=one field 5 $C 30)" = "Two 1003" ] || problem "the refused delete shows '$(PANE=one field 5 $C 30)'"
  check_file "$work" "after the change and the delete over a deleted and a changed record"

  step="an add cut off by kill -9, mended by the other's look-up"
  # A third program is killed once its add's line is in the journal, as
  # the line starts on its way to the disk (strace sends the signal), so
  # the add is cut off after the journal held it and before the file did;
  # the first program's next look-up, which only reads, finishes it first
  # and says so.
  local k=2101
  if command -v strace >/dev/null; then
    killed_add $k sync_file_range 1
    [ "$(journal_state)" = ahead ] || problem "the killed add left the journal even with the file"
    # confirmed by the journal: it is on file once mended
    MODEL[$k]=$(record_of $k)
    PANE=one found_by_look_up $k
    [ "$(journal_state)" = even ] || problem "the look-up left the add unfinished"
    grep -q "^The last add (key $(printf '%05d' $k)) was finished" "$work/$DATA.log" ||
      problem "the log does not say that the add was finished: $(cat "$work/$DATA.log" 2>/dev/null)"
  else
    echo "(no strace: the add cut off at its write not tried)"
  fi
  check_file "$work" "after the mended add"

  step="an add killed at its journal's sync, after the file's"
  # The line is written before the record and synced after it: a kill
  # between the two syncs leaves the add whole, on file and in the
  # journal, and nothing for the next program to finish.
  k=2102
  if command -v strace >/dev/null; then
    # its second sync: the first is the file's
    killed_add $k fdatasync 2
    [ "$(journal_state)" = even ] || problem "the add killed at the journal's sync left the journal ahead"
    MODEL[$k]=$(record_of $k)
    check_file "$work" "after the add killed at the journal's sync"
    PANE=one found_by_look_up $k
    ! grep -q "^The last add (key $(printf '%05d' $k))" "$work/$DATA.log" ||
      problem "the log says the whole add was finished: $(cat "$work/$DATA.log")"
  else
    echo "(no strace: the add killed at its journal's sync not tried)"
  fi

  step="a change after the other's adds split many pages"
  # A program that kept pages read before the other's writes would write
  # them back over the other's work (and the file would fail its check).
  for ((k = 4000; k < 4300; k++)); do PANE=two send_add $k; MODEL[$k]=$(record_of $k); done
  local deadline=$((SECONDS + TIMEOUT))
  until [ "$(PANE=two field 3 $C 5)" = " 4299" ] && [ "$(PANE=two field $MESSAGE_ROW 1 79)" = "Customer added." ]; do
    ((SECONDS < deadline)) || fail "the 300 adds typed ahead did not end"
    sleep 0.05
  done
  PANE=one begin_edit c 4150 "One 4150"
  PANE=one other_fields ""
  PANE=one wait_row $MESSAGE_ROW "Customer changed."
  MODEL[4150]=$(record_of 4150 "One 4150")
  PANE=one add_and_wait 3999
  MODEL[3999]=$(record_of 3999)
  local verify
  verify=$(command -v db5.3_verify || command -v db_verify || true)
  [ -z "$verify" ] || "$verify" -q "$work/$DATA" || problem "$(basename "$verify") rejects the file"
  check_file "$work" "after the change over the other's adds"

  step="browsing sees the other's adds"
  PANE=one choose l
  PANE=one type_at 3 $C 1003
  PANE=one wait_row $MESSAGE_ROW "Customer found."
  PANE=two add_and_wait 1500
  MODEL[1500]=$(record_of 1500)
  PANE=one choose n
  PANE=one wait_row 3 " 1500"
  PANE=two add_and_wait 9000
  MODEL[9000]=$(record_of 9000)
  PANE=one choose z
  PANE=one wait_row 3 " 9000"
  PANE=two add_and_wait 1000
  MODEL[1000]=$(record_of 1000)
  PANE=one choose f
  PANE=one wait_row 3 " 1000"
  PANE=one end_program
  PANE=two end_program
  check_file "$work" "at the end"
  clean_start "$work" "the start after both ended"
  finish "two programs share the file and neither overwrites the other's work"
}

# ---------------------------------------------------------------------------
# Three programs at once, each doing random adds, changes and deletes of its
# own keys (so that each one's confirmed operations alone say what its keys
# must hold), the first killed with -9 at random moments in the middle of an
# operation and started again. Afterwards the file holds every confirmed
# operation's result, and a key whose operation was cut off holds its record
# as before or as after that operation, whole.
STRESS_OPS=${STRESS_OPS:-300}
STRESS_ROUNDS=${STRESS_ROUNDS:-4}

# op_wait SESSION: waits until the program stands at the menu again with a
# message; OP_MSG becomes the message, or "gone" when the program ended.
op_wait() {
  local deadline=$((SECONDS + TIMEOUT))
  while :; do
    [ ! -s "$work/status.$1" ] || { OP_MSG=gone; return; }
    if [ "$(tm display -p -t "$1" '#{cursor_y},#{cursor_x}')" = "$((MENU_ROW - 1)),78" ]; then
      OP_MSG=$(PANE=$1 field $MESSAGE_ROW 1 79)
      [ -z "$OP_MSG" ] || return 0
    fi
    ((SECONDS < deadline)) || { OP_MSG=hung; return; }
    sleep 0.01
  done
}

# op_begin SESSION LETTER: the menu choice, and the wait until the program
# has taken it (the key field waits), so that the message row then belongs
# to this operation.
op_begin() {
  PANE=$1 choose "$2"
  PANE=$1 wait_cursor 3 $C
}

# stress_worker SESSION FIRST-KEY KILLS: STRESS_OPS random operations on the
# keys FIRST-KEY to FIRST-KEY+59; with KILLS=yes the program is killed with
# -9 in about one operation in twelve, up to 30 ms after its last
# keystroke, and started again. Each key's last known state
# goes to model.SESSION ("KEY|RECORD", "KEY|-" for none, "KEY|?BEFORE|AFTER"
# when an operation was cut off: the key is not used again).
stress_worker() {
  local session=$1 first=$2 kills=$3 n k op name before after pid
  local -A state=() cut=()
  local model="$work/model.$session" sessions=0
  : >"$model"
  start_in "$work" "$session-$round-0"
  wait_start "$session-$round-0"
  [ "$START" = menu ] || { echo "start|$START $START_MESSAGE" >>"$model"; return; }
  local pane="$session-$round-0"
  for ((n = 1; n <= STRESS_OPS; n++)); do
    k=$((first + RANDOM % 60))
    [ -z "${cut[$k]:-}" ] || continue
    before=${state[$k]:--}
    if [ "$before" = - ]; then op=a; else op=$([ $((RANDOM % 3)) = 0 ] && echo d || echo c); fi
    case $op in
      a) after=$(record_of $k)
         op_begin "$pane" a
         tm send-keys -t "$pane" -l -- "$(keystrokes_of $k | cut -c2-)" ;;
      c) name="Change $n of $k"
         after=$(record_of $k "$name")
         op_begin "$pane" c
         tm send-keys -t "$pane" -l -- "$(printf '%d\r%s\r\r\r\r\r\r\r' $k "$name")" ;;
      d) after=-
         op_begin "$pane" d
         PANE=$pane type_at 3 $C $k
         PANE=$pane wait_row $MESSAGE_ROW "Delete this Customer?"
         tm send-keys -t "$pane" -l -- $'y\r' ;;
    esac
    if [ "$kills" = yes ] && [ $((RANDOM % 12)) = 0 ]; then
      pid=$(pgrep -P "$(tm display -p -t "$pane" '#{pane_pid}')" -x $PROG | head -n 1)
      pause_us $((RANDOM % 30000))
      kill -9 "$pid" 2>/dev/null || true
      cut[$k]=1
      echo "$k|?$before|$after" >>"$model"
      sessions=$((sessions + 1))
      pane="$session-$round-$sessions"
      start_in "$work" "$pane"
      wait_start "$pane"
      [ "$START" = menu ] || { echo "start|after kill $sessions: $START $START_MESSAGE" >>"$model"; return; }
      continue
    fi
    op_wait "$pane"
    case "$op:$OP_MSG" in
      "a:Customer added." | "c:Customer changed." | "d:Customer deleted.") state[$k]=$after ;;
      *) echo "op|$op of $k said: $OP_MSG" >>"$model"; return ;;
    esac
  done
  for k in "${!state[@]}"; do [ -n "${cut[$k]:-}" ] || echo "$k|${state[$k]}" >>"$model"; done
  PANE=$pane end_program
  echo "done|$sessions" >>"$model"
}

stress_case() {
  local round
  for ((round = 1; round <= STRESS_ROUNDS; round++)); do
    rm -f "$work/$DATA" "$work/$DATA.log"
    stress_round
  done
  finish "three programs at once, one killed at random, lose no confirmed operation"
}

stress_round() {
  step="round $round: making the file"
  make_file "$work" 3
  step="round $round: three programs at once, the first killed at random"
  stress_worker one 3000 yes &
  local w1=$!
  stress_worker two 4000 no &
  local w2=$!
  stress_worker three 5000 no &
  local w3=$!
  wait $w1 $w2 $w3 || true
  step="round $round: the file afterwards"
  local -A on=()
  local line k kind rest got
  while IFS= read -r line; do on[$((10#${line:0:5}))]=$line; done < <(on_file "$work")
  local checked=0 cut=0
  for session in one two three; do
    grep -q '^done|' "$work/model.$session" || problem "$session: the operations did not all run"
    while IFS='|' read -r k rest other; do
      case $k in
        start | op) problem "$session: $rest${other:+|$other}"; continue ;;
        done) echo "$session: $rest restarts after kill -9"; continue ;;
      esac
      got=${on[$k]:--}
      if [ "${rest:0:1}" = "?" ]; then
        cut=$((cut + 1))
        [ "$got" = "${rest:1}" ] || [ "$got" = "$other" ] ||
          problem "$session: key $k cut off holds '$got', neither '${rest:1}' nor '$other'"
      else
        checked=$((checked + 1))
        [ "$got" = "$rest" ] || problem "$session: key $k holds '$got', confirmed '$rest'"
      fi
      unset "on[$k]"
    done <"$work/model.$session"
  done
  for k in 1001 1002 1003; do unset "on[$k]"; done
  for k in "${!on[@]}"; do problem "key $k is on file but no operation left it there"; done
  echo "$checked keys as confirmed, $cut cut off"
  local verify
  verify=$(command -v db5.3_verify || command -v db_verify || true)
  [ -z "$verify" ] || "$verify" -q "$work/$DATA" || problem "$(basename "$verify") rejects the file"
  clean_start "$work" "the start after the stress"
}

# ---------------------------------------------------------------------------
# A change whose record is on file when the program finds it in flight may
# have been made or not: the program shows that record as it is on file, at
# its start and after an operation in which it found it.

# in_flight DIR OP KEY: the control record of DIR's file names OP (a letter,
# or a blank for none) of KEY in flight, as a program killed in the middle
# of it leaves it; written in place with Berkeley DB's own load tool.
# Without arguments after DIR: the operation it names now.
in_flight() {
  python3 - "$@" <<'PY'
import binascii, subprocess, sys, zlib
path = sys.argv[1] + "/customers.dat"
dump = subprocess.run(["db5.3_dump", path], capture_output=True, text=True, check=True).stdout.split("\n")
body = dump.index("HEADER=END") + 1
lines = dump[body:]
for n in range(0, len(lines) - 1, 2):
    key = binascii.unhexlify(lines[n][1:])
    if key == b"\0" * 5:
        record = binascii.unhexlify(lines[n + 1][1:])
        break
# after the key: the layout's 18 characters and the count's 9, the
# operation, the key it names
if len(sys.argv) == 2:
    print(chr(record[32]))
    sys.exit(0)
op, named = sys.argv[2], sys.argv[3].encode()
record = record[:32] + op.encode() + named + record[33 + len(named):-8]
record += b"%08X" % zlib.crc32(record)
with open(sys.argv[1] + "/control.dump", "w") as out:
    out.write("\n".join(dump[:body] + [lines[n], " " + binascii.hexlify(record).decode(), "DATA=END", ""]))
subprocess.run(["db5.3_load", "-f", sys.argv[1] + "/control.dump", path], check=True)
PY
}

check_case() {
  command -v db5.3_load >/dev/null || { echo "no db5.3_load"; exit 77; }
  local note="Check key 01002 as on file: its last change may not have been made."
  local logged="The last change (key 01002) may not have been made: check it as on file."
  step="making the file"
  make_file "$work" 3
  step="at the start"
  in_flight "$work" C 01002
  [ "$(in_flight "$work")" = C ] || fail "the change was not put in flight"
  start_in "$work" qm
  wait_start qm
  [ "$START" = menu ] || fail "the start: $START $START_MESSAGE"
  [ "$START_MESSAGE" = "$note" ] || problem "the start said: $START_MESSAGE"
  [ "$(field 3 $C 5)" = " 1002" ] && [ "$(field 5 $C 30)" = "Name 1002" ] &&
    [ "$(field 12 $C 4)" = 1902 ] || problem "the form shows '$(row 3)' / '$(row 5)' / '$(row 12)'"
  [ "$(in_flight "$work")" = " " ] || problem "the start left the change in flight"
  # from there, as after a look-up
  choose n
  wait_row $MESSAGE_ROW "Customer found."
  [ "$(field 3 $C 5)" = " 1003" ] || problem "Next after the check shows '$(row 3)'"
  check_file "$work" "after the start"

  step="in the middle of an add"
  # Found when the add looks for its key: the values typed after it are
  # the user's and are added; the record to check is shown afterwards,
  # with the add's own message kept.
  in_flight "$work" C 01002
  send_add 1004
  wait_row $MENU_ROW "$note"
  wait_cursor $MENU_ROW 79
  [ "$(field $MESSAGE_ROW 1 79)" = "Customer added." ] || problem "the add said: $(row $MESSAGE_ROW)"
  MODEL[1004]=$(record_of 1004)
  check_file "$work" "after the add"
  expect_row $MENU_ROW "Choice:"
  [ "$(field 3 $C 5)" = " 1002" ] && [ "$(field 5 $C 30)" = "Name 1002" ] ||
    problem "after the add the form shows '$(row 3)' / '$(row 5)'"
  [ "$(in_flight "$work")" = " " ] || problem "the add left the change in flight"
  grep -qxF "$logged" "$work/$DATA.log" || problem "the log does not say it: $(cat "$work/$DATA.log" 2>/dev/null)"
  # the next choice brings the menu back
  choose p
  wait_row $MESSAGE_ROW "Customer found."
  expect_row $MENU_ROW "A Add C Change D Delete L Look up"
  [ "$(field 3 $C 5)" = " 1001" ] || problem "Prev after the check shows '$(row 3)'"
  # a name that the import's line must quote
  choose c
  type_at 3 $C 1002
  type_at 5 $C 'Smith, "Jo"'
  other_fields ""
  wait_row $MESSAGE_ROW "Customer changed."
  MODEL[1002]=$(record_of 1002 'Smith, "Jo"')
  end_program

  step="the export and the import"
  # They have no screen: standard error names the key and gives the record
  # as a line of the import, as the export writes it. The export refuses
  # the file until it is mended; the import mends it.
  generate "$QM_SOURCE/data/example.txt" "$(skeleton CSV-IN.QVX)" import
  generate "$QM_SOURCE/data/example.txt" "$(skeleton CSV-OUT.QVX)" export
  (cd "$work" && ./export >"$work/before.csv" 2>/dev/null) || fail "the export failed"
  in_flight "$work" C 01002
  local status=0 row
  row=$(grep '^1002,' "$work/before.csv")
  (cd "$work" && ./export >"$work/cut.csv" 2>"$work/export.err") || status=$?
  [ "$status" = 1 ] && [ ! -s "$work/cut.csv" ] || problem "the export of a file with a change cut off gave status $status and $(wc -l <"$work/cut.csv") lines"
  [ "$(cat "$work/export.err")" = "The data file $DATA holds a change of key 01002 that was cut off: start the maintenance program once to mend it. Nothing was exported."$'\n'"On file under key 01002: $row" ] ||
    problem "the export said: $(cat "$work/export.err")"
  status=0
  { head -n 1 "$work/before.csv"; echo "1005,Name 1005,Town 1005,P1005,0123 1005,7035,5,1905"; } |
    (cd "$work" && ./import >/dev/null 2>"$work/import.err") || status=$?
  [ "$status" = 0 ] || problem "the import ended with status $status"
  MODEL[1005]=$(record_of 1005)
  [ "$(in_flight "$work")" = " " ] || problem "the import left the change in flight"
  [ "$(head -n 2 "$work/import.err")" = "$logged"$'\n'"On file under key 01002: $row" ] ||
    problem "the import said: $(cat "$work/import.err")"
  check_file "$work" "after the import"
  clean_start "$work" "the start afterwards"
  finish "a change that may not have been made shown as on file"
}

# ---------------------------------------------------------------------------
# The import and the export while two maintenance programs add records: the
# import adds all its rows, each export is one picture of the file (every
# record whole, none twice, in key order, the records it must hold), and
# afterwards the file holds everyone's work.
exchange_case() {
  step="generating the import and the export"
  generate "$QM_SOURCE/data/example.txt" "$(skeleton CSV-IN.QVX)" import
  generate "$QM_SOURCE/data/example.txt" "$(skeleton CSV-OUT.QVX)" export
  step="making the file"
  make_file "$work" 3
  (cd "$work" && ./export >"$work/first.csv" 2>/dev/null) || fail "the first export failed"
  local header k
  header=$(head -n 1 "$work/first.csv")
  # Rows in the form of the export's, keys 6000 to 6499.
  { echo "$header"
    for ((k = 6000; k < 6500; k++)); do
      printf '%d,Row %d,Town %d,P%d,0123 %d,%d,%d,%d\n' $k $k $k $k $k $((k * 7)) $((k % 100)) $((1900 + k % 100))
      MODEL[$k]=$(printf '%05d%-30s%-20s%-8s%-15s%07d%02d%04d' $k "Row $k" "Town $k" "P$k" "0123 $k" $((k * 7)) $((k % 100)) $((1900 + k % 100)))
    done; } >"$work/rows.csv"
  step="the import and exports while two programs add"
  start_program $PROG one
  start_program $PROG two
  wait_start one; [ "$START" = menu ] || fail "the first program: $START $START_MESSAGE"
  wait_start two; [ "$START" = menu ] || fail "the second program: $START $START_MESSAGE"
  adder() {
    local k
    for ((k = $2; k < $2 + 25; k++)); do
      PANE=$1 add_and_wait $k
      [ "$MSG" = "Customer added." ] || { echo "$1: the add of $k said: $MSG" >>"$work/adders"; return; }
    done
  }
  : >"$work/adders"
  adder one 7000 &
  local a1=$!
  adder two 8000 &
  local a2=$!
  (cd "$work" && ./import <rows.csv 2>import.err; echo $? >import.status) &
  local importer=$! exports=0
  while running "$importer" || running "$a1" || running "$a2"; do
    exports=$((exports + 1))
    (cd "$work" && ./export >"export.$exports" 2>"export.$exports.err") ||
      problem "export $exports failed: $(cat "$work/export.$exports.err")"
    check_export "$work/export.$exports" "$header"
  done
  wait "$importer" "$a1" "$a2" || true
  [ ! -s "$work/adders" ] || problem "$(cat "$work/adders")"
  [ "$(cat "$work/import.status")" = 0 ] || problem "the import ended with status $(cat "$work/import.status")"
  grep -qxF "customers.dat: 500 added, 0 refused." "$work/import.err" ||
    problem "the import said: $(cat "$work/import.err")"
  echo "$exports exports beside the import and the adds"
  for ((k = 7000; k < 7025; k++)); do MODEL[$k]=$(record_of $k); done
  for ((k = 8000; k < 8025; k++)); do MODEL[$k]=$(record_of $k); done
  PANE=one end_program
  PANE=two end_program
  check_file "$work" "at the end"
  clean_start "$work" "the start afterwards"
  finish "the import and the export share the file with two programs that add"
}

# check_export FILE HEADER: the export is whole: its header, then rows in
# strictly rising key order, each one a row of a record the file must hold
# (the first three, the imported ones and the added ones, which are known by
# their key), and the first three all there.
check_export() {
  local reason
  reason=$(python3 - "$1" "$2" <<'PY'
import sys
def bad(why):
    print(why)
    sys.exit(1)
rows = open(sys.argv[1]).read().split("\n")
if rows[0] != sys.argv[2]:
    bad("header " + rows[0])
keys = []
for row in rows[1:]:
    if not row:
        continue
    v = row.split(",")
    k = int(v[0])
    name = ("Row %d" if 6000 <= k < 6500 else "Name %d") % k
    want = [str(k), name, "Town %d" % k, "P%d" % k, "0123 %d" % k, str(k * 7), str(k % 100), str(1900 + k % 100)]
    if v != want:
        bad("row " + row + " against " + ",".join(want))
    keys.append(k)
if keys != sorted(set(keys)):
    bad("keys out of order or twice")
if keys[:3] != [1001, 1002, 1003]:
    bad("the first records are missing")
PY
) || problem "export $exports: $reason"
}

case $case_name in
  durable | disk | lock | terminal | signals | damage | keys | share | stress | exchange | check) "${case_name}_case" ;;
  *) echo "unknown case $case_name"; exit 2 ;;
esac
