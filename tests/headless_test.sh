#!/usr/bin/env bash
# Runs the built program with scripted keys on standard input, each case in
# a fresh directory, and checks what a user of pipes would see.
# Usage: headless_test.sh path/to/quellmark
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

# Starts a case in an empty directory; "with_files" adds the template t.txt
# and a small skeleton.
start() {
  case_name=$1
  dir="$root/$1"
  mkdir -p "$dir"
  cd "$dir" || exit 2
  if [ "${2:-}" = with_files ]; then
    printf 'Code: @9999@\r\n$\r\nNCUST-CODE\r\n$\r\nA:CUSTOMERS\r\n' > t.txt
    printf '       IDENTIFICATION DIVISION.\r\nP\r\n       PROGRAM-ID. &A&.\r\n' > RMCBL-I.QVX
  fi
}

# Runs the program with the given bytes as keys (printf format).
run() {
  printf "$1" | "$program" > screen.out 2> report.out
  status=$?
}

expect_status() { [ "$status" -eq "$1" ] || fail "exit status $status, expected $1"; }

# The 25-line screen dump: row N must read exactly TEXT.
expect_row() {
  local got
  got=$(sed -n "$1p" screen.out)
  [ "$got" = "$2" ] || fail "row $1 is '$got', expected '$2'"
}

expect_screen_lines() {
  local lines
  lines=$(wc -l < screen.out)
  [ "$lines" -eq 25 ] || fail "screen dump has $lines lines"
}

expect_report() {
  local got
  got=$(cat report.out)
  [ "$got" = "$1" ] || fail "report is '$got', expected '$1'"
}

# The directory holds exactly these files (besides the captured output).
expect_files() {
  local got
  got=$(ls -A | grep -v -x -e screen.out -e report.out | sort | tr '\n' ' ')
  [ "$got" = "$1" ] || fail "files are '$got', expected '$1'"
}

expect_no_generated_line() {
  ! grep -q "Program Generated" screen.out || fail "a failed run shows the closing line"
}

dots=$(printf '\xc2\xb7%.0s' $(seq 35))
template_prompt='           Template filename (see example.txt for a template example)'
pad21='                     '
blank35='                                   '

start not_found
run 'nothere\n'
expect_status 0
expect_screen_lines
expect_row 1 'File nothere not found'
[ "$(sed -n '2,25p' screen.out | tr -d '\n')" = "" ] || fail "more than the message on the screen"
expect_report ''
expect_files ''

start empty_template_name_asks_again
run '\n\033'
expect_status 0
expect_row 2 "${pad21} Quellmark"
expect_row 3 "${pad21}        Ver. 1.0 - Orvane"
expect_row 11 "$template_prompt"
expect_row 12 "${pad21}[${dots}]"
expect_row 13 ''
! grep -q 'not found' screen.out || fail "an empty name was reported as not found"
expect_files ''

start escape_in_output_field with_files
run 't.txt\n\033'
expect_status 0
expect_row 12 "${pad21}[t.txt                              ]"
expect_row 13 "${pad21}          Output filename"
expect_row 14 "${pad21}[${dots}]"
expect_report ''
expect_files 'RMCBL-I.QVX t.txt '

start keyboard_input_ended with_files
run 't.txt\nprog'
expect_status 1
expect_screen_lines
expect_row 13 "${pad21}          Output filename"
expect_report 'quellmark: keyboard input ended'
expect_files 'RMCBL-I.QVX t.txt '

start empty_output_name with_files
run 't.txt\n\n'
expect_status 0
expect_row 14 "${pad21}[${blank35}]"
expect_report ''
expect_files 'RMCBL-I.QVX t.txt '

start missing_skeleton
printf '$\r\n$\r\n' > t.txt
run 't.txt\nprog\n'
expect_status 1
expect_report 'quellmark: RMCBL-I.QVX: File not found'
expect_no_generated_line
expect_files 't.txt '

start template_is_a_directory with_files
mkdir sub
run 'sub\nprog\n'
expect_status 1
expect_report 'quellmark: sub: Path/File access error'
expect_files 'RMCBL-I.QVX sub t.txt '

start completion with_files
run 't.txt\nprog\n'
expect_status 0
expect_screen_lines
expect_row 9 "${pad21}Data Entry program generator in progress"
expect_row 22 'Program Generated. If something is wrong, unzip the example and try it'
expect_row 23 'Send your template to Orvane, support@orvane.example, and we will examine it'
[ "$(sed -n '1,8p;10,21p;24,25p' screen.out | tr -d '\n')" = "" ] || fail "stray text on the final screen"
expect_report ''
expect_files 'RMCBL-I.QVX prog.CBL t.txt '
expected=$(printf '       IDENTIFICATION DIVISION.\r\n           DISPLAY "Code: " LINE  1 POSITION  1 LOW.\r\n       PROGRAM-ID. CUSTOMERS.\r\n')
[ "$(cat prog.CBL)" = "$expected" ] || fail "generated program: $(cat -A prog.CBL)"

# Output names: ".CBL" only where the name holds no point at all; Backspace
# (byte 127) edits the name before it is used.
start output_names with_files
mkdir d.x
for row in 'PROG|PROG.CBL' 'PROG.|PROG.' 'd.x/PROG|d.x/PROG' 'prog.cob|prog.cob' 'ab\177c|ac.CBL'; do
  typed=${row%%|*}
  file=${row##*|}
  run "t.txt\n$typed\n"
  expect_status 0
  [ -f "$file" ] || fail "typing '$typed' did not create $file"
  rm -f "$file"
done

start name_in_utf8 with_files
mv t.txt 'café.txt'
run 'café.txt\nrésumé\n'
expect_status 0
expect_files 'RMCBL-I.QVX café.txt résumé.CBL '
expect_row 22 'Program Generated. If something is wrong, unzip the example and try it'

# A failed run leaves the program of the last good run as it was.
start failure_in_template_pass with_files
printf 'Code\r\n$\r\nNX\r\n' > bad.txt
printf 'last good program\r\n' > out.CBL
chmod 640 out.CBL
run 'bad.txt\nout\n'
expect_status 1
expect_report 'quellmark: bad.txt:3: Input past end of file'
expect_no_generated_line
expect_files 'RMCBL-I.QVX bad.txt out.CBL t.txt '
[ "$(cat out.CBL)" = "$(printf 'last good program\r')" ] || fail "out.CBL changed"

# The last of the output is written out when the files are closed; a disk
# that cannot take it makes the run a failure, without the closing lines.
if [ -w /dev/full ]; then
  start disk_full_at_the_close with_files
  printf '$\r\n$\r\n' > t.txt
  printf 'A\r\n' > RMCBL-I.QVX
  ln -s /dev/full full.x
  run 't.txt\nfull.x\n'
  expect_status 1
  expect_report 'quellmark: full.x:1: Disk full'
  expect_no_generated_line
fi

start output_same_as_template with_files
run 't.txt\nt.txt\n'
expect_status 1
expect_report 'quellmark: t.txt: File already open'
[ "$(head -c 4 t.txt)" = 'Code' ] || fail "the template was touched"

start interrupted with_files
mkfifo keys
"$program" < keys > screen.out 2> report.out &
pid=$!
exec 3> keys
printf 't.txt\n' >&3
# The template taken and open, the run waits for the output name.
wait_until_waiting "$pid" t.txt || fail "the run never waited for the output name"
kill -TERM "$pid"
wait "$pid"
status=$?
exec 3>&-
expect_status 143
expect_report 'quellmark: interrupted'
expect_screen_lines
expect_row 13 "${pad21}          Output filename"
expect_files 'RMCBL-I.QVX keys t.txt '

if [ "$failures" -ne 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "all headless runs passed"
