#!/usr/bin/env bash
# The check value of every record and the journal of confirmed operations,
# tested on the customer programs (data/example.txt with the shipped
# skeletons as the build assembles them): damage inside a record never
# reaches the screen or an export as data, and after any crash, file-size
# limit or damage, qm-recover gives back every confirmed record. What is on
# file is read with Berkeley DB's own tools (read_records.py, db5.3_verify),
# never only through the programs.
#
#   record_safety_test.sh QUELLMARK CASE
#
# CASE inside  one byte changed inside a value, in the record's key, in the
#              database's key, in the check value, in a page header; a file
#              from before the check values
#      crash   the import into a full file killed at every write system
#              call (each pwrite of the database and each write of the
#              journal and standard output), page splits among them
#      limit   the same import under a file-size limit (ulimit -f), with
#              SIGXFSZ and with it ignored (EFBIG)
#      start   the start after a clean end reads the control record alone;
#              after an end that was not clean, a copy put in the file's
#              place or a changed byte, it reads every page again
#
# Exit status 0: passed; 77: skipped (no cobc, tmux, strace or Berkeley DB's
# tools); anything else: failed.
set -euo pipefail
QUELLMARK=$(realpath "$1")
case_name=$2
. "$(dirname "$0")/lib.sh"
for tool in db5.3_dump db5.3_verify db5.3_load; do
  command -v $tool >/dev/null || { echo "no $tool"; exit 77; }
done
qm_setup

DATA=customers.dat
RECOVER=$QM_SOURCE/data/qm-recover

step="generating"
generate "$QM_SOURCE/data/example.txt" "$(skeleton CSV-IN.QVX)" custin
generate "$QM_SOURCE/data/example.txt" "$(skeleton CSV-OUT.QVX)" custout
HEADER=CUST-NUMBER,CUST-NAME,CUST-TOWN,CUST-POSTCODE,CUST-PHONE,CUST-CREDIT,CUST-DISCOUNT,CUST-SINCE
# The CSV rows of the customers with the keys given, one a line.
rows() { local k; for k in "$@"; do echo "$k,Name $k,Town $((k % 7)),P$k,0123 $k,$((k * 7)),$((k % 100)),$((1900 + k % 100))"; done; }

# A file of 150 customers (keys 2, 4, ... 300) loaded in key order, so
# that its leaf pages are full and any add between them splits one.
step="making the file"
mkdir "$work/base"
{ echo $HEADER; rows $(seq 2 2 300); } >"$work/base.csv"
(cd "$work/base" && ../custin <../base.csv >/dev/null 2>&1) || fail "the import of the base file failed"
(cd "$work/base" && ../custout >../base.out 2>/dev/null) || fail "the export of the base file failed"
cmp -s "$work/base.out" "$work/base.csv" || fail "the base file does not export as it was imported"

# fresh DIR: the base file and its journal copied into DIR, emptied first.
fresh() { rm -rf "$1"; mkdir -p "$1"; cp "$work/base/$DATA" "$work/base/$DATA.journal" "$1/"; }

# exported DIR: the export of the file in DIR into export.out, its
# standard error into export.err, its status EXPORT_STATUS.
exported() {
  EXPORT_STATUS=0
  (cd "$1" && timeout 20 ../custout >../export.out 2>../export.err) || EXPORT_STATUS=$?
}

# recovered DIR WHAT: qm-recover gives a sound file that exports exactly
# the base rows and those of EXTRA_ROWS (a file, may be empty) in key
# order; OPTIONAL_ROWS may be there or not.
recovered() {
  local dir=$1 what=$2 out
  if ! out=$(cd "$dir" && python3 "$RECOVER" $DATA 2>&1); then
    problem "$what: qm-recover failed: $out"
    return
  fi
  db5.3_verify -q "$dir/$DATA" 2>/dev/null || problem "$what: the recovered file does not pass db5.3_verify"
  check_rows "$dir" "$what (recovered)"
}

# check_rows DIR WHAT: what the dump tool reads from the file in DIR is the
# base records, those of EXTRA (keys) and perhaps those of OPTIONAL (keys),
# each whole, and the export, with status 0, says the same.
EXTRA=()
OPTIONAL=()
check_rows() {
  local dir=$1 what=$2 got k missing="" unknown=""
  declare -A want=() may=()
  for k in $(seq 2 2 300) ${EXTRA[@]+"${EXTRA[@]}"}; do want[$k]=1; done
  for k in ${OPTIONAL[@]+"${OPTIONAL[@]}"}; do may[$k]=1; done
  got=$(records "$dir/$DATA" 2>&1) || { problem "$what: the dump tool cannot read the file: $got"; return; }
  while read -r line; do
    k=$((10#${line:0:5}))
    if [ "$line" != "$(record_line $k)" ]; then unknown+=" ${line:0:20}"
    elif [ -n "${want[$k]:-}" ]; then unset "want[$k]"
    elif [ -z "${may[$k]:-}" ]; then unknown+=" $k"
    fi
  done <<<"$got"
  for k in "${!want[@]}"; do missing+=" $k"; done
  [ -z "$missing" ] || problem "$what: confirmed records missing:$missing"
  [ -z "$unknown" ] || problem "$what: records that were never confirmed:$unknown"
  exported "$dir"
  [ "$EXPORT_STATUS" = 0 ] || problem "$what: the export ended with status $EXPORT_STATUS: $(head -c 300 "$work/export.err")"
}

# The record of customer K as the programs store it (read_records.py
# shows it without its check value, which it verifies).
record_line() {
  local k=$1
  printf '%05d%-30s%-20s%-8s%-15s%07d%02d%04d' $k "Name $k" "Town $((k % 7))" "P$k" "0123 $k" \
    $((k * 7)) $((k % 100)) $((1900 + k % 100))
}

# damaged_at FILE OFFSET: the byte there changed (every bit flipped).
damaged_at() {
  python3 - "$1" "$2" <<'EOF'
import sys
path, at = sys.argv[1], int(sys.argv[2])
with open(path, "r+b") as f:
    f.seek(at)
    b = f.read(1)
    f.seek(at)
    f.write(bytes([b[0] ^ 0xFF]))
EOF
}

# damage_record FILE PATTERN SHIFT: the byte SHIFT after a match of the
# Python bytes literal PATTERN changed, at the first match where that
# changes what the dump tool reads (the others are stale bytes of pages
# that were split, which nothing reads).
damage_record() {
  python3 - "$1" "$2" "$3" <<'EOF'
import ast, re, subprocess, sys
path, pattern, shift = sys.argv[1], ast.literal_eval(sys.argv[2]), int(sys.argv[3])
def dump():
    return subprocess.run(["db5.3_dump", "-p", path], capture_output=True).stdout
before = dump()
original = open(path, "rb").read()
for m in re.finditer(re.escape(pattern), original):
    data = bytearray(original)
    data[m.start() + shift] ^= 0xFF
    open(path, "wb").write(data)
    if dump() != before:
        sys.exit(0)
open(path, "wb").write(original)
sys.exit("no match of %r changes the records" % pattern)
EOF
}

# The export of a damaged file holds none of it as data: every row it writes
# is a row of the base file; a row left out means a failure status and the
# key on standard error.
inside_case() {
  local what at k dir=$work/trial trials=0
  local -a cases=()
  # Inside a value (the name), in the record's own key, in its check value
  # (after the last field, CUST-SINCE), in the database's key item of the
  # record (its length 5, type 1, the key).
  for k in 8 52 150 222 300; do
    cases+=("value of $k|b'Name $k  '|6")
    cases+=("record key of $k|b'$(printf %05d $k)Name'|2")
    cases+=("check value of $k|b'$(printf %02d%04d $((k % 100)) $((1900 + k % 100)))'|9")
  done
  for k in 52 150 222; do cases+=("database key of $k|b'\\x05\\x00\\x01$(printf %05d $k)'|7"); done
  local entry name pattern shift
  for entry in "${cases[@]}"; do
    IFS='|' read -r name pattern shift <<<"$entry"
    step="a byte changed: $name"
    fresh "$dir"
    damage_record "$dir/$DATA" "$pattern" "$shift" || { problem "cannot place the change"; continue; }
    inside_trial "$dir" "$name"
    trials=$((trials + 1))
  done
  # Page headers: the entry count, the free-space offset, the page type and
  # the next-page number of the first leaves.
  local page offset
  for page in 1 2 3; do
    for offset in 8 16 20 22 25; do
      step="a byte changed in page $page's header at $offset"
      fresh "$dir"
      damaged_at "$dir/$DATA" $((page * 4096 + offset))
      inside_trial "$dir" "page $page, byte $offset"
      trials=$((trials + 1))
    done
  done

  step="the maintenance program on a file damaged inside a record"
  generate "$QM_SOURCE/data/example.txt" "$(skeleton RMCBL-I.QVX)" custmaint
  fresh "$work/maint"
  damage_record "$work/maint/$DATA" "b'Name 150  '" 6
  cp "$work/maint/$DATA" "$work/maint/$DATA.journal" "$work/"
  refused_at_start custmaint $DATA "The data file $DATA holds a damaged record. Nothing was changed." \
    "Run qm-recover $DATA to write it again from its journal."
  tm kill-session -t qm

  # Damage that comes while the program runs (after its check at start):
  # a look-up of that record says so and shows none of it, and the run
  # keeps no state of a clean end, so the next start reads every record.
  step="a record damaged while the maintenance program runs"
  fresh "$work/maint"
  cp "$work/maint/$DATA" "$work/maint/$DATA.journal" "$work/"
  rm -f "$work/$DATA.clean"
  MENU_ROW=22
  start_program custmaint
  wait_cursor $MENU_ROW 79
  damage_record "$work/$DATA" "b'Name 150  '" 6
  choose l
  type_at 3 21 150
  wait_row 24 "Customer damaged on file: run qm-recover $DATA (file status 9C)."
  [ -z "$(field 5 21 30)" ] || problem "the damaged record's name is shown: '$(field 5 21 30)'"
  end_program
  [ ! -f "$work/$DATA.clean" ] || problem "the run that met a damaged record kept the state of a clean end"
  refused_at_start custmaint $DATA "The data file $DATA holds a damaged record. Nothing was changed."
  tm kill-session -t qm

  # A file from before the check values: the same records without them
  # (and so a shorter record and another layout checksum).
  step="a file from before the check values"
  fresh "$dir"
  db5.3_dump "$dir/$DATA" | python3 -c '
import binascii, sys
lines = sys.stdin.read().split("\n")
body = lines.index("HEADER=END") + 1
out, key = lines[:body], b""
for n, line in enumerate(lines[body:]):
    if line.startswith(" ") and n % 2 == 0:
        key = binascii.unhexlify(line[1:])
    elif line.startswith(" "):
        record = binascii.unhexlify(line[1:])[:-8]
        if key == b"\0" * len(key):
            # the layout checksum counts the record length, 8 less then
            at = len(key) + 8
            record = record[:at] + b"%010d" % (int(record[at:at + 10]) - 8) + record[at + 10:]
        line = " " + binascii.hexlify(record).decode()
    out.append(line)
print("\n".join(out), end="")' >"$work/old.dump"
  rm "$dir/$DATA"
  db5.3_load -f "$work/old.dump" "$dir/$DATA"
  exported "$dir"
  [ "$EXPORT_STATUS" != 0 ] || problem "the export took a file without check values"
  grep -q "was written by a program with another record layout" "$work/export.err" ||
    problem "the export said: $(cat "$work/export.err")"
  cp "$dir/$DATA" "$dir/$DATA.journal" "$work/"
  refused_at_start custmaint $DATA "The data file $DATA was written by a program" \
    "with another record layout. Nothing was changed."
  finish "$trials one-byte changes, none taken as data, every record given back; a file without check values refused as of another layout"
}

inside_trial() {
  local dir=$1 name=$2 row left=0
  exported "$dir"
  while IFS= read -r row; do
    grep -qxF -- "$row" "$work/base.csv" || problem "exported as data: '$row'"
  done <"$work/export.out"
  if ! cmp -s "$work/export.out" "$work/base.csv"; then
    left=1
    [ "$EXPORT_STATUS" != 0 ] || problem "the export left records out and ended with status 0"
    [ -s "$work/export.err" ] || problem "the export left records out without a word"
  fi
  EXTRA=() OPTIONAL=()
  recovered "$dir" "$name"
}

# The import of RECORDS (keys between the base file's, so that pages
# split) under the command given, then the file mended: the next import
# (of nothing) mends a cut operation or refuses a damaged file, which
# qm-recover then gives back. Every base record must be there, and the
# import's records too when it said it had added them.
NEW_KEYS=(101 103 105 107 109 111 113 115 117 119 121 123)
import_trial() {
  local dir=$1 what=$2 status=0 out
  shift 2
  fresh "$dir"
  { echo $HEADER; rows "${NEW_KEYS[@]}"; } >"$work/new.csv"
  (cd "$dir" && "$@" ../custin <../new.csv >../import.out 2>../import.err) || status=$?
  EXTRA=() OPTIONAL=("${NEW_KEYS[@]}")
  if grep -q "^$DATA: ${#NEW_KEYS[@]} added" "$work/import.err"; then
    EXTRA=("${NEW_KEYS[@]}") OPTIONAL=()
  fi
  echo $HEADER >"$work/empty.csv"
  if (cd "$dir" && timeout 20 ../custin <../empty.csv >/dev/null 2>../mend.err); then
    check_rows "$dir" "$what (opened again)"
    OPENED=$((OPENED + 1))
  elif grep -q "qm-recover" "$work/mend.err"; then
    recovered "$dir" "$what"
    RECOVERED=$((RECOVERED + 1))
  else
    problem "$what: the next start said: $(cat "$work/mend.err")"
    return
  fi
  # The journal alone now holds every confirmed record: the file lost
  # whole, qm-recover gives them all back from it.
  rm -rf "$work/journal-only"
  mkdir "$work/journal-only"
  cp "$dir/$DATA.journal" "$work/journal-only/"
  recovered "$work/journal-only" "$what, from the journal alone"
}

# How many calls of each write system call the import makes.
count_calls() {
  local dir=$work/count
  fresh "$dir"
  { echo $HEADER; rows "${NEW_KEYS[@]}"; } >"$work/new.csv"
  (cd "$dir" && strace -f -c -o ../calls -e trace=write,pwrite64 ../custin <../new.csv >/dev/null 2>&1) ||
    fail "the import under strace failed"
  PWRITES=$(awk '$NF == "pwrite64" {print $4}' "$work/calls")
  WRITES=$(awk '$NF == "write" {print $4}' "$work/calls")
  [ -n "$PWRITES" ] && [ -n "$WRITES" ] || fail "strace counted no writes: $(cat "$work/calls")"
}

crash_case() {
  command -v strace >/dev/null || { echo "no strace"; exit 77; }
  step="counting the writes"
  count_calls
  OPENED=0 RECOVERED=0
  local n call
  for call in pwrite64 write; do
    local calls=$PWRITES
    [ $call = write ] && calls=$WRITES
    for n in $(seq 1 "$calls"); do
      step="killed at $call call $n of $calls"
      import_trial "$work/trial" "$step" strace -f -o /dev/null -e trace=$call -e inject=$call:signal=KILL:when=$n
    done
  done
  finish "killed at each of $PWRITES pwrite64 and $WRITES write calls: $OPENED opened again with every confirmed record, $RECOVERED given back by qm-recover"
}

limit_case() {
  step="measuring"
  local size journal limit extra ignore
  size=$(stat -c %s "$work/base/$DATA")
  journal=$(stat -c %s "$work/base/$DATA.journal")
  ((journal > size)) && size=$journal
  OPENED=0 RECOVERED=0
  for ignore in no yes; do
    for extra in 0 1 2 3 4 6 8; do
      limit=$((size / 1024 + extra))
      step="a file-size limit of $limit KiB, SIGXFSZ ignored: $ignore"
      if [ $ignore = yes ]; then
        import_trial "$work/trial" "$step" bash -c "ulimit -f $limit; trap '' XFSZ; exec \"\$0\"" 
      else
        import_trial "$work/trial" "$step" bash -c "ulimit -f $limit; exec \"\$0\""
      fi
    done
  done
  finish "14 file-size limits: $OPENED opened again with every confirmed record, $RECOVERED given back by qm-recover"
}

# pages_read DIR: how many pages of the data file (reads of 4096 bytes)
# the next start (an import of nothing) reads, with the check child's.
pages_read() {
  echo $HEADER >"$work/empty.csv"
  (cd "$1" && strace -f -o ../reads -e trace=pread64,flock ../custin <../empty.csv >/dev/null 2>&1) ||
    problem "the start in $1 failed"
  grep -c ', 4096, ' "$work/reads" || true
}

start_case() {
  command -v strace >/dev/null || { echo "no strace"; exit 77; }
  local dir=$work/big pages clean after
  # Over 10 MB, so that the database library reads the file page by page
  # (a smaller one opened for reading it maps into memory at once).
  step="a file of 99,000 records"
  mkdir "$dir"
  { echo $HEADER; rows $(seq 1 99000); } >"$work/big.csv"
  (cd "$dir" && ../custin <../big.csv >/dev/null 2>&1) || fail "the import failed"
  pages=$(($(stat -c %s "$dir/$DATA") / 4096))
  [ -f "$dir/$DATA.clean" ] || problem "the import ended cleanly and left no state of the file"
  step="the start after a clean end"
  clean=$(pages_read "$dir")
  ((clean <= 20)) || problem "it read $clean of the $pages pages"
  # The start keeps the state: so does a second one.
  clean=$(pages_read "$dir")
  ((clean <= 20)) || problem "the second start read $clean of the $pages pages"
  step="the start after a kill in the middle of an import"
  { echo $HEADER; rows 99001 99002 99003; } >"$work/more.csv"
  (cd "$dir" && strace -f -o /dev/null -e trace=pwrite64 -e inject=pwrite64:signal=KILL:when=2 \
    ../custin <../more.csv >/dev/null 2>&1) || true
  [ ! -f "$dir/$DATA.clean" ] || problem "the killed import left the state of a clean end"
  after=$(pages_read "$dir")
  ((after >= pages / 2)) || problem "it read $after of the $pages pages"
  # ... a batch of records at a time, each under the lock taken for it
  # alone, so that other programs wait no longer than one batch takes
  local batches
  batches=$(grep -c 'flock(.*LOCK_SH)' "$work/reads" || true)
  ((batches >= 99000 / 20000)) || problem "the check of every record took the lock $batches times"
  step="an import that ends cleanly after another one was killed meanwhile"
  # Several programs share the file: one that started before the other
  # was killed, and wrote nothing after, cannot vouch for the file at its
  # end, and keeps no state of a clean end.
  pages_read "$dir" >/dev/null
  [ -f "$dir/$DATA.clean" ] || problem "the start before it left no state of a clean end"
  mkfifo "$work/rows"
  (cd "$dir" && ../custin <../rows >/dev/null 2>"$work/waiting.err") &
  local waiting=$!
  exec {rows_fd}>"$work/rows"
  echo $HEADER >&$rows_fd
  sleep 1
  { echo $HEADER; rows 99004 99005 99006; } >"$work/more.csv"
  (cd "$dir" && strace -f -o /dev/null -e trace=pwrite64 -e inject=pwrite64:signal=KILL:when=2 \
    ../custin <../more.csv >/dev/null 2>&1) || true
  exec {rows_fd}>&-
  wait $waiting || problem "the import that waited failed: $(cat "$work/waiting.err")"
  [ ! -f "$dir/$DATA.clean" ] || problem "it kept the state of a clean end over the other one's cut-off import"
  after=$(pages_read "$dir")
  ((after >= pages / 2)) || problem "the next start read $after of the $pages pages"
  step="the start after a copy was put in the file's place"
  cp -p "$dir/$DATA" "$dir/copy" && mv "$dir/copy" "$dir/$DATA"
  after=$(pages_read "$dir")
  ((after >= pages / 2)) || problem "it read $after of the $pages pages"
  step="the start after a changed byte"
  pages_read "$dir" >/dev/null
  damage_record "$dir/$DATA" "b'Name 52000  '" 6
  (cd "$dir" && ../custin <"$work/empty.csv" >/dev/null 2>"$work/start.err") && problem "the damaged file was taken"
  grep -q "holds a damaged record" "$work/start.err" || problem "the start said: $(cat "$work/start.err")"
  finish "after a clean end the start reads at most $clean of $pages pages; otherwise every page"
}

case $case_name in
  start) start_case ;;
  inside) inside_case ;;
  crash) crash_case ;;
  limit) limit_case ;;
  *) echo "unknown case $case_name"; exit 2 ;;
esac
