#!/usr/bin/env bash
# Hostile inputs and faults of the machine, each through a whole run of the
# program with its keys on standard input, in a fresh directory: the exit
# status and the report it must give, and besides that, after every run,
# that the template and the skeleton are unchanged and that a failed run
# never shows its closing line.
# Usage: hostile_test.sh path/to/quellmark
set -u
program=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
failures=0
case_name=
source "$(dirname "$0")/process_wait.sh"

fail() {
  echo "FAIL [$case_name]: $*"
  failures=$((failures + 1))
}

small_template='Code: @9999@  Name: @XXXXXXXXXX@\r\n$\r\nNCUST-CODE\r\nNCUST-NAME\r\n$\r\nA:CUSTOMERS\r\n'
small_skeleton='       IDENTIFICATION DIVISION.\r\nP\r\n       PROGRAM-ID. &A&.\r\n'

# Starts a case in an empty directory holding the template t.txt and the
# skeleton, from printf formats (empty: the small ones).
start() {
  case_name=$1
  dir="$root/$1"
  mkdir -p "$dir"
  cd "$dir" || exit 2
  printf "${2:-$small_template}" > t.txt
  printf "${3:-$small_skeleton}" > RMCBL-I.QVX
}

checksums() { cat -- "$@" 2>/dev/null | sha256sum; }

# Runs the program with the given bytes as keys (printf format; default:
# the template t.txt and the output OUT); then the checks of every run.
run() {
  local before
  before=$(checksums t.txt RMCBL-I.QVX)
  printf "${1:-t.txt\nOUT\n}" | "$program" > screen.out 2> report.out
  status=$?
  [ "$(checksums t.txt RMCBL-I.QVX)" = "$before" ] || fail "the template or the skeleton changed"
  [ "$(wc -l < screen.out)" -eq 25 ] || fail "screen dump has $(wc -l < screen.out) lines"
  if [ "$status" -ne 0 ] && grep -q "^Program Generated" screen.out; then
    fail "a failed run shows its closing line"
  fi
}

expect_status() { [ "$status" -eq "$1" ] || fail "exit status $status, expected $1"; }

expect_report() {
  local got
  got=$(cat report.out)
  [ "$got" = "$1" ] || fail "report is '$got', expected '$1'"
}

# A failure: exit status 1 and exactly this report.
expect_failure() {
  expect_status 1
  expect_report "quellmark: $1"
}

expect_success() {
  expect_status 0
  expect_report ''
  grep -q "^Program Generated" screen.out || fail "no closing line"
}

# The output program holds exactly these bytes (printf format).
expect_output() {
  printf "$1" > expected.out
  cmp -s expected.out OUT.CBL || fail "output is: $(head -c 200 OUT.CBL | od -An -c | head -4)"
}

# A failed run leaves no program, and no temporary file beside it.
expect_no_output() {
  [ ! -e OUT.CBL ] || fail "a failed run left OUT.CBL: $(head -c 200 OUT.CBL | od -An -c | head -2)"
  [ -z "$(ls -A | grep -v -x -e t.txt -e RMCBL-I.QVX -e screen.out -e report.out -e expected.out -e keys.in)" ] ||
    fail "files left: $(ls -A | tr '\n' ' ')"
}

expect_output_lines() {
  local lines
  lines=$(wc -l < OUT.CBL)
  [ "$lines" -eq "$1" ] || fail "output has $lines lines, expected $1"
}

# printf formats of n lines made by repeating one line.
repeat_lines() { for ((i = 0; i < $1; i++)); do printf '%s' "$2"; done; }

# --- Bytes of every kind --------------------------------------------------

# Garbage of every byte that neither ends a line nor the data, nor opens a
# field or a section: the layout takes it all and the template ends before
# its "$" line.
garbage=$(for i in $(seq 1 40); do
  for b in 01 02 07 08 09 0b 0c 1b 7f 80 9b c0 ff fe e2 82 ac 22 27 5c 26; do printf "\\x$b"; done
  printf '\\r\\n'
done)
start binary_garbage_template "$garbage"
run
expect_failure 't.txt:40: Input past end of file'
expect_no_output

# A skeleton of such bytes, without ampersands, is copied byte for byte.
skeleton_garbage=$(printf '%s' "$garbage" | sed 's/\\x26//g')
start binary_garbage_skeleton '' "$skeleton_garbage"
run
expect_success
[ "$(od -An -c OUT.CBL)" = "$(od -An -c RMCBL-I.QVX)" ] || fail "skeleton not copied unchanged"

# NUL bytes are dropped wherever they stand; a Ctrl-Z ends the data.
start nul_and_ctrl_z 'Co\0de: @99\0009@\r\n$\r\nN\0X\r\n$\r\nA:CUST\032OMERS\r\nA:NEVER\r\n' \
  '&A&\0 &I&\r\nP\r\n\032never\r\n'
run
expect_success
expect_output 'CUST \r\n           DISPLAY "Code: " LINE  1 POSITION  1 LOW.\r\n'

# The longest text is 32767 bytes; a line one longer is refused.
long_line=$(head -c 32766 /dev/zero | tr '\0' 'x')
start longest_template_line ";${long_line}\r\n\$\r\n\$\r\n" 'A\r\n'
run
expect_success
start template_line_too_long ";x${long_line}\r\n\$\r\n\$\r\n" 'A\r\n'
run
expect_failure 't.txt:1: Illegal function call'
start longest_skeleton_line '$\r\n$\r\n' "A\r\nx${long_line}\r\nE\r\n"
run
expect_success
expect_output "A\r\nx${long_line}\r\nE\r\n"
start skeleton_line_too_long '$\r\n$\r\n' "A\r\nxx${long_line}\r\nE\r\n"
run
expect_failure 'RMCBL-I.QVX:2: Illegal function call'
expect_no_output
# ... also when a macro makes it longer than that.
start expansion_too_long "\$\r\n\$\r\nA:${long_line:0:20000}\r\n" 'A\r\n&A&&A&\r\n'
run
expect_failure 'RMCBL-I.QVX:2: Illegal function call'
expect_no_output

# --- Empty and truncated templates ----------------------------------------

start empty_template
: > t.txt
run
expect_failure 't.txt: Input past end of file'
start empty_skeleton
: > RMCBL-I.QVX
run
expect_success
expect_output ''
start dollar_lines_only '$\r\n$\r\n$\r\n$\r\n' 'A&A&\r\nP\r\nB\r\n1\r\n&I&\r\nN\r\n'
run
expect_success
expect_output 'A\r\n'
start ends_before_first_dollar 'Code: @9999@\r\nName\r\n'
run
expect_failure 't.txt:2: Input past end of file'
expect_no_output
start ends_before_second_dollar 'Code: @9999@\r\n$\r\nNCODE\r\n'
run
expect_failure 't.txt:3: Input past end of file'
expect_no_output

# --- Capacities -----------------------------------------------------------

start fields_63 "$(repeat_lines 63 '@9@ ')\r\n\$\r\n\$\r\n"
run
expect_failure 't.txt:1: Too many fields (at most 62)'
start fields_62 "$(repeat_lines 62 '@9@ ')\r\n\$\r\n\$\r\n"
run
expect_success
start literals_151 "$(repeat_lines 151 'x\r\n')\$\r\n\$\r\n"
run
expect_failure 't.txt:151: Too many screen literals (at most 150)'
start names_63 "\$\r\n$(repeat_lines 63 'NF\r\n')\$\r\n"
run
expect_failure 't.txt:64: Too many field names (at most 62)'
start second_names_63 "\$\r\n$(repeat_lines 63 'Xhelp\r\n')\$\r\n"
run
expect_failure 't.txt:64: Too many second names (at most 62)'
start block_of_56_lines '' "A\r\n1\r\n$(repeat_lines 56 ' &I&\r\n')N\r\nE\r\n"
run
expect_failure 'RMCBL-I.QVX:58: Field block longer than 55 lines'
expect_no_output
start block_of_55_lines '' "1\r\n$(repeat_lines 55 ' &I&\r\n')N\r\n"
run
expect_success
expect_output_lines 110

# --- Malformed sections ---------------------------------------------------

start field_without_closing_at 'Title\r\nCode: @9999  Name\r\n$\r\n$\r\n'
run
expect_failure 't.txt:2: Field without closing @ (column 7)'
start block_without_terminator '' 'A\r\n1\r\n &I&\r\n &L&\r\n'
run
expect_failure 'RMCBL-I.QVX:4: Input past end of file'
expect_no_output
start directive_as_last_line '' 'A\r\nC\r\n'
run
expect_failure 'RMCBL-I.QVX:2: Input past end of file'
start x_block_line_too_short '' 'X\r\nA\r\nX\r\n'
run
expect_failure 'RMCBL-I.QVX:2: Illegal function call'
start percent_directive '' 'A\r\n%%\r\n'
run
expect_failure 'RMCBL-I.QVX:2: Type mismatch'
expect_no_output

# --- Entry values for P and Y ---------------------------------------------
# Two fields. The skeleton's blocks: from entry_P + 1 to the last field,
# from entry_Y + 1 to the last field, and from 1 to entry_Y (a "Y" line ends
# that block only when entry_Y has a number other than 0).
entry_skeleton='C\r\nc&I&\r\nN\r\nZ\r\nz&I&\r\nN\r\n1\r\ny&I&\r\nY\r\nN\r\n'
# rows: name|template entry line|exit status|report or output
while IFS='|' read -r name entry expected_status expected; do
  start "entry_$name" "@9@ @9@\r\n\$\r\nNF1\r\nNF2\r\n\$\r\n$entry\r\n" "$entry_skeleton"
  run
  if [ "$expected_status" -eq 0 ]; then
    expect_success
    expect_output "$expected"
  else
    expect_failure "$expected"
  fi
done <<'ROWS'
P_1E400|P:1E400|1|t.txt:6: Overflow
P_hex_too_wide|P:&HFFFFFFFFF|1|t.txt:6: Overflow
P_1E39|P:1E39|1|t.txt:6: Overflow
P_1E30|P:1E30|1|RMCBL-I.QVX:3: Overflow
P_minus_5|P:-5|0|c\r\nc\r\nc\r\nc\r\nc\r\ncF1\r\ncF2\r\nzF1\r\nzF2\r\nyF1\r\nY\r\nyF2\r\nY\r\n
P_3.5|P:3.5|0|zF1\r\nzF2\r\nyF1\r\nY\r\nyF2\r\nY\r\n
P_percent|P:%%|1|t.txt:6: Type mismatch
Y_1E400|Y:1E400|1|RMCBL-I.QVX:4: Overflow
Y_hex_too_wide|Y:&HFFFFFFFFF|1|RMCBL-I.QVX:4: Overflow
Y_1E30|Y:1E30|1|RMCBL-I.QVX:6: Overflow
Y_minus_5|Y:-5|0|cF1\r\ncF2\r\nz\r\nz\r\nz\r\nz\r\nz\r\nzF1\r\nzF2\r\nN\r\n
Y_3.5|Y:3.5|0|cF1\r\ncF2\r\nyF1\r\nyF2\r\ny\r\nN\r\n
ROWS

# --- Sizes ------------------------------------------------------------------

start million_line_skeleton
awk 'BEGIN { for (i = 0; i < 1000000; i++) printf "       MOVE &A& TO W-%d.\r\n", i }' > RMCBL-I.QVX
run
expect_success
expect_output_lines 1000000
[ "$(sed -n '1000000p' OUT.CBL)" = "$(printf '       MOVE CUSTOMERS TO W-999999.\r')" ] ||
  fail "last line: $(tail -1 OUT.CBL)"
start block_over_30000_fields "\$\r\n\$\r\nY:30000\r\n" '1\r\n  &I&&L&&P& &l&&m&\r\n??x\r\nY\r\nEND\r\n'
run
expect_success
expect_output_lines 30001

# --- Faults of the machine --------------------------------------------------

start output_directory_missing
run 't.txt\nnodir/OUT\n'
expect_failure 'nodir/OUT.CBL: Path not found'
expect_report_one_of() {
  local got
  got=$(cat report.out)
  for want in "$@"; do [ "$got" = "quellmark: $want" ] && return; done
  fail "report is '$got'"
}
# Even root cannot create a file in /sys.
start output_not_writable
run 't.txt\n/sys/OUT\n'
expect_status 1
expect_report_one_of '/sys/OUT.CBL: Permission denied' '/sys/OUT.CBL: Path/File access error'
if [ "$(id -u)" -ne 0 ]; then
  start output_directory_read_only
  mkdir ro
  chmod 555 ro
  run 't.txt\nro/OUT\n'
  expect_failure 'ro/OUT.CBL: Permission denied'
  chmod 755 ro
  start template_unreadable
  chmod 000 t.txt
  run
  expect_failure 't.txt: Permission denied'
  chmod 644 t.txt
else
  echo "skip: running as root, a read-only directory or file does not refuse"
fi

# The full device refuses at the first write of the buffer.
if [ -w /dev/full ]; then
  start output_on_full_device
  awk 'BEGIN { for (i = 0; i < 100000; i++) printf "       MOVE &A& TO W-%d.\r\n", i }' > RMCBL-I.QVX
  ln -s /dev/full full.x
  run 't.txt\nfull.x\n'
  expect_status 1
  grep -q -x 'quellmark: full.x:[0-9]*: Disk full' report.out || fail "report: $(cat report.out)"
fi

# The output reaching the template or the skeleton by another name.
start same_file
ln -s t.txt link.x
ln t.txt hard.x
ln -s RMCBL-I.QVX skel.x
for row in './t.txt|./t.txt' 'link.x|link.x' 'hard.x|hard.x' 'RMCBL-I.QVX|RMCBL-I.QVX' \
    './RMCBL-I.QVX|./RMCBL-I.QVX' 'skel.x|skel.x' '../same_file/t.txt|../same_file/t.txt'; do
  run "t.txt\n${row%%|*}\n"
  expect_failure "${row##*|}: File already open"
done

start template_is_a_directory
mkdir sub
run 'sub\nOUT\n'
expect_failure 'sub: Path/File access error'
[ ! -e OUT.CBL ] || fail "output created"

start skeleton_is_a_directory
rm RMCBL-I.QVX
mkdir RMCBL-I.QVX
run
expect_failure 'RMCBL-I.QVX: Path/File access error'
[ ! -e OUT.CBL ] || fail "output created"
rmdir RMCBL-I.QVX
: > RMCBL-I.QVX

# A signal during generation: the files are closed, the last good program
# stays as it was, no temporary file is left, and the exit status is 128 +
# the signal. One field block writes 1.8 GB, far more than the run can write
# before the signal comes; the file size limit keeps a run that does not
# stop from filling the disk.
xs=$(head -c 1000 /dev/zero | tr '\0' 'x')
for signal in TERM HUP INT; do
  start "signal_$signal" "\$\r\n\$\r\nA:$xs\r\nY:32767\r\n" "1\r\n$(repeat_lines 55 '&A&\r\n')Y\r\n"
  printf 't.txt\nOUT\n' > keys.in
  printf 'last good program\r\n' > OUT.CBL
  # A shell started in the background ignores SIGINT; the trap gives it back.
  (trap - INT; ulimit -f 300000; exec "$program" < keys.in > screen.out 2> report.out) &
  pid=$!
  for ((i = 0; i < 500; i++)); do
    [ -n "$(find . -maxdepth 1 -name '.OUT.CBL.*' -size +100k)" ] && break
    sleep 0.01
  done
  [ -n "$(find . -maxdepth 1 -name '.OUT.CBL.*')" ] || fail "no temporary file while generating"
  kill "-$signal" "$pid"
  wait "$pid"
  status=$?
  number=$(kill -l "$signal")
  expect_status $((128 + number))
  expect_report 'quellmark: interrupted'
  ! grep -q "^Program Generated" screen.out || fail "an interrupted run shows its closing line"
  [ "$(cat OUT.CBL)" = "$(printf 'last good program\r')" ] || fail "the old program changed"
  [ -z "$(find . -maxdepth 1 -name '.OUT.CBL.*')" ] || fail "a temporary file was left"
done

# Nowhere to show the screen: a pipe whose reader has gone, or a full
# device. The run ends as it would have, and a failure still reports.
start screen_to_closed_pipe
rm RMCBL-I.QVX
printf 't.txt\nOUT\n' > keys.in
# Both ends of a FIFO held, then the reading one closed: a pipe whose
# reader has gone before the run starts.
mkfifo screen.pipe
exec 5<>screen.pipe 6>screen.pipe 5<&-
"$program" < keys.in >&6 2> report.out
status=$?
exec 6>&-
expect_failure 'RMCBL-I.QVX: File not found'
start screen_to_full_device
printf 't.txt\nOUT\n' | "$program" > /dev/full 2> report.out
status=$?
expect_status 0
expect_report ''
[ -s OUT.CBL ] || fail "no output program"

# An output FIFO whose reader leaves early: the failed write is reported.
start output_reader_leaves
awk 'BEGIN { for (i = 0; i < 1000000; i++) printf "       MOVE A TO B.\r\n" }' > RMCBL-I.QVX
mkfifo fifo.x
head -c 1000 < fifo.x > /dev/null &
run 't.txt\nfifo.x\n'
wait
expect_status 1
grep -q -x 'quellmark: fifo.x:[0-9]*: Path/File access error' report.out ||
  fail "report: $(cat report.out)"

# A FIFO that nobody writes, named as the template or the output: opening
# it waits, but a signal still ends the run.
for row in 'fifo.x\n|template' 't.txt\nfifo.x\n|output'; do
  start "fifo_as_${row##*|}"
  mkfifo fifo.x
  printf "${row%%|*}" > keys.in
  "$program" < keys.in > screen.out 2> report.out &
  pid=$!
  wait_until_waiting "$pid" || fail "the run never waited at the opening of the FIFO"
  kill -TERM "$pid"
  for ((i = 0; i < 200; i++)); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.01
  done
  if kill -0 "$pid" 2>/dev/null; then
    fail "SIGTERM did not end a run waiting at the opening of a FIFO"
    kill -KILL "$pid"
  fi
  wait "$pid"
  status=$?
  expect_status 143
  expect_report 'quellmark: interrupted'
done

if [ "$failures" -ne 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "all hostile runs passed"
