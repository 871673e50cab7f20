#!/usr/bin/env bash
# The command line and what every run promises about the files it writes,
# through whole runs of the program, each case in a fresh directory.
# Usage: command_line_test.sh path/to/quellmark VERSION SOURCE_DIR BUILD_DIR
set -u
program=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
version=$2
source_dir=$(cd "$3" && pwd)
build_dir=$(cd "$4" && pwd)
root=$(mktemp -d)
mounted=
cleanup() {
  [ -z "$mounted" ] || umount "$mounted" 2>/dev/null
  rm -rf "$root"
}
trap cleanup EXIT
failures=0
case_name=

fail() {
  echo "FAIL [$case_name]: $*"
  failures=$((failures + 1))
}

template='Code: @9999@\r\n$\r\nNCUST-CODE\r\n$\r\nA:CUSTOMERS\r\n'
skeleton='       IDENTIFICATION DIVISION.\r\nP\r\n       PROGRAM-ID. &A&.\r\n'
program_text=$(printf '       IDENTIFICATION DIVISION.\r\n           DISPLAY "Code: " LINE  1 POSITION  1 LOW.\r\n       PROGRAM-ID. CUSTOMERS.\r\n')

# A fresh directory with the template t.txt and the skeleton RMCBL-I.QVX.
start() {
  case_name=$1
  dir="$root/$1"
  mkdir -p "$dir"
  cd "$dir" || exit 2
  printf "$template" > t.txt
  printf "$skeleton" > RMCBL-I.QVX
}

# Runs the program with these arguments and no keys.
run() {
  "$program" "$@" < /dev/null > out.txt 2> err.txt
  status=$?
}

# Runs the dialogue headless with these keys (printf format) and arguments.
run_keys() {
  local keys=$1
  shift
  printf "$keys" | "$program" "$@" > screen.out 2> err.txt
  status=$?
}

expect_status() { [ "$status" -eq "$1" ] || fail "exit status $status, expected $1 ($(head -c 300 err.txt))"; }
expect_stdout() { [ "$(cat out.txt)" = "$1" ] || fail "standard output is '$(cat out.txt)'"; }
expect_stderr() { [ "$(cat err.txt)" = "$1" ] || fail "standard error is '$(cat err.txt)', expected '$1'"; }
expect_files() {
  local got
  got=$(ls -A | grep -v -x -e out.txt -e err.txt -e screen.out | sort | tr '\n' ' ')
  [ "$got" = "$1" ] || fail "files are '$got', expected '$1'"
}
expect_program() { [ "$(cat "$1")" = "$program_text" ] || fail "$1 holds: $(head -c 200 "$1" | od -An -c | head -3)"; }
expect_unchanged() { [ "$(cat "$1")" = "$(printf 'last good program\r')" ] || fail "$1 changed"; }

usage_line='Usage: quellmark [--skeleton FILE] [-o OUTPUT] [--verbose] [TEMPLATE]'

# --- Help, version and every mistake in using the options ------------------

start help
run --help
expect_status 0
[ "$(head -1 out.txt)" = "$usage_line" ] || fail "help begins '$(head -1 out.txt)'"
for word in --skeleton --output --verbose --version QUELLMARK_SKELETON 'Exit status'; do
  grep -q -e "$word" out.txt || fail "help says nothing of $word"
done
expect_stderr ''
run --version
expect_status 0
expect_stdout "quellmark $version"
expect_files 'RMCBL-I.QVX t.txt '

start mistakes
# rows: arguments (separated by |)|the complaint
while IFS='#' read -r arguments complaint; do
  IFS='|' read -r -a words <<< "$arguments"
  for i in "${!words[@]}"; do [ "${words[i]}" = '(empty)' ] && words[i]=''; done
  run "${words[@]}"
  expect_status 2
  [ "$(sed -n 1p err.txt)" = "quellmark: $complaint" ] || fail "for '$arguments': $(sed -n 1p err.txt)"
  [ "$(sed -n 2p err.txt)" = "$usage_line" ] || fail "no usage line for '$arguments'"
  expect_stdout ''
  expect_files 'RMCBL-I.QVX t.txt '
done <<'ROWS'
--bogus#unknown option '--bogus'
-x|t.txt#unknown option '-x'
--ver#unknown option '--ver'
--verbose=yes|t.txt#unknown option '--verbose'
t.txt|-o#option '-o' needs an argument
t.txt|--output#option '--output' needs an argument
t.txt|--skeleton#option '--skeleton' needs an argument
--skeleton=|t.txt#--skeleton names no file
t.txt|u.txt#one template at a time ('u.txt')
-o|OUT#-o and --verbose need a TEMPLATE
--verbose#-o and --verbose need a TEMPLATE
(empty)#the TEMPLATE name is empty
-o|(empty)|t.txt#-o names no file
ROWS

# --- Generating from the command line --------------------------------------

start output_names
mkdir d.x
cp t.txt a.b.txt
cp t.txt plain
cp t.txt ./-dash.txt
# rows: arguments|the file written
while IFS='#' read -r arguments file; do
  IFS='|' read -r -a words <<< "$arguments"
  run "${words[@]}"
  expect_status 0
  expect_stdout ''
  expect_stderr ''
  expect_program "$file"
  rm -f "$file"
done <<'ROWS'
t.txt#t.CBL
a.b.txt#a.b.CBL
plain#plain.CBL
d.x/../t.txt#d.x/../t.CBL
t.txt|-o|PROG#PROG.CBL
t.txt|-o|PROG.#PROG.
t.txt|--output=prog.cob#prog.cob
-o|d.x/P|t.txt#d.x/P
t.txt|-oJOINED#JOINED.CBL
--|-dash.txt#./-dash.CBL
ROWS
expect_files '-dash.txt RMCBL-I.QVX a.b.txt d.x plain t.txt '

start verbose
run --verbose t.txt
expect_status 0
expect_stdout 'quellmark: wrote t.CBL from t.txt with the skeleton RMCBL-I.QVX'
expect_stderr ''

start template_not_found
printf 'last good program\r\n' > nothere.CBL
run nothere.txt
expect_status 1
expect_stderr 'quellmark: nothere.txt: File not found'
expect_unchanged nothere.CBL

start same_as_the_template_or_skeleton
for output in t.txt ./RMCBL-I.QVX; do
  run -o "$output" t.txt
  expect_status 1
  expect_stderr "quellmark: $output: File already open"
done
[ "$(od -An -c t.txt)" = "$(printf "$template" | od -An -c)" ] || fail "the template changed"

# The entry message that the dialogue shows goes to standard error.
start entry_without_value
printf 'Code: @9999@\r\n$\r\nNCUST-CODE\r\n$\r\nA:CUSTOMERS\r\nR:\r\n' > t.txt
run t.txt
expect_status 0
expect_stderr "$(printf "quellmark: t.txt: Entry 'R:'\nquellmark: t.txt: Must be supplied in template file")"

# --- The same program either way --------------------------------------------

start same_bytes
cp "$source_dir/data/example.txt" "$(dirname "$program")/RMCBL-I.QVX" .
run_keys 'example.txt\nDIALOG\n'
expect_status 0
run -o LINE example.txt
expect_status 0
cmp -s DIALOG.CBL LINE.CBL || fail "the dialogue and the command line wrote different programs"
[ -s LINE.CBL ] || fail "no program"

# --- The skeleton -----------------------------------------------------------

start skeleton_option
mkdir sub
printf 'A\r\n&A&\r\nC\r\n' > sub/bad.QVX
printf 'last good program\r\n' > OUT.CBL
run --skeleton sub/bad.QVX -o OUT t.txt
expect_status 1
expect_stderr 'quellmark: sub/bad.QVX:3: Input past end of file'
expect_unchanged OUT.CBL
run_keys 't.txt\nOUT\n' --skeleton sub/bad.QVX
expect_status 1
expect_stderr 'quellmark: sub/bad.QVX:3: Input past end of file'
expect_unchanged OUT.CBL
printf "$skeleton" > sub/good.QVX
rm RMCBL-I.QVX
run_keys 't.txt\nOUT\n' --skeleton sub/good.QVX
expect_status 0
expect_program OUT.CBL

start skeleton_from_the_environment
mkdir elsewhere
printf 'FROM ENV &A&\r\n' > elsewhere/env.QVX
export QUELLMARK_SKELETON="$dir/elsewhere/env.QVX"
run t.txt
expect_status 0
expect_program t.CBL  # the one in the current directory comes first
rm RMCBL-I.QVX
run --verbose t.txt
expect_status 0
[ "$(cat t.CBL)" = "$(printf 'FROM ENV CUSTOMERS\r')" ] || fail "t.CBL: $(cat t.CBL)"
expect_stdout "quellmark: wrote t.CBL from t.txt with the skeleton $dir/elsewhere/env.QVX"
export QUELLMARK_SKELETON="$dir/elsewhere/missing.QVX"
run t.txt
expect_status 1
expect_stderr "quellmark: $dir/elsewhere/missing.QVX: File not found"
unset QUELLMARK_SKELETON
run t.txt
expect_status 1
expect_stderr 'quellmark: RMCBL-I.QVX: File not found'

# An installed tree finds its skeleton from wherever it is moved to, and
# through a link to the program.
start moved_install_tree
if cmake --install "$build_dir" --prefix "$dir/first" > install.log 2>&1; then
  mv first moved
  mkdir work
  cd work || exit 2
  cp "$dir/moved/share/quellmark/example.txt" .
  ln -s "$dir/moved/bin/quellmark" qm-link
  for binary in "$dir/moved/bin/quellmark" ./qm-link; do
    rm -f example.CBL
    "$binary" --verbose example.txt > out.txt 2> err.txt
    status=$?
    expect_status 0
    expect_stdout "quellmark: wrote example.CBL from example.txt with the skeleton $dir/moved/bin/../share/quellmark/RMCBL-I.QVX"
    cmp -s example.CBL "$root/same_bytes/LINE.CBL" || fail "the installed program wrote another program"
  done
else
  fail "cmake --install failed: $(tail -3 install.log)"
fi

# --- Names that are cut, and a template that is a FIFO ----------------------

start name_refused
printf 'last good program\r\n' > important_file_that_exists_now.txt
cp t.txt example.txt
run_keys 'example.txt\nimportant_file_that_exists_now.txt_backup\n'
expect_status 1
expect_stderr 'quellmark: name longer than 34 characters'
expect_unchanged important_file_that_exists_now.txt
expect_files 'RMCBL-I.QVX example.txt important_file_that_exists_now.txt t.txt '
run_keys '12345678901234567890123456789012345\n'
expect_status 1
expect_stderr 'quellmark: name longer than 34 characters'
# 34 characters are taken; the command line has no limit at all.
run_keys 't.txt\n123456789012345678901234567890.CBL\n'
expect_status 0
expect_program 123456789012345678901234567890.CBL
long=$(printf 'n%.0s' $(seq 60))
run -o "$long" t.txt
expect_status 0
expect_program "$long.CBL"

start fifo_template
mkfifo t.fifo
for mode in dialogue command-line; do
  rm -f OUT.CBL
  (cat t.txt > t.fifo; echo $? > writer.status) &
  writer=$!
  if [ "$mode" = dialogue ]; then
    printf 't.fifo\nOUT\n' | timeout 10 "$program" > screen.out 2> err.txt
  else
    timeout 10 "$program" -o OUT t.fifo > out.txt 2> err.txt
  fi
  status=$?
  kill "$writer" 2>/dev/null
  wait "$writer"
  expect_status 0
  expect_program OUT.CBL
  [ "$(cat writer.status 2>/dev/null)" = 0 ] || fail "$mode: the writer of the FIFO ended with $(cat writer.status 2>/dev/null)"
done

# --- Line ends ----------------------------------------------------------------

start unix_line_ends
printf 'Code: @9999@\n$\nNCUST-CODE\n$\nA:CUSTOMERS\n' > members.txt
note="quellmark: members.txt:1: the file's lines end with a line feed alone; Quellmark ends a line only at a carriage return (save the file with CR LF line ends)"
run members.txt
expect_status 1
expect_stderr "$(printf 'quellmark: members.txt:1: Input past end of file\n%s' "$note")"
run_keys 'members.txt\nOUT\n'
expect_status 1
expect_stderr "$(printf 'quellmark: members.txt:1: Input past end of file\n%s' "$note")"
# A failure of another kind, or in a template with proper line ends, has no note.
printf 'Code\r\n$\r\nNX\r\n' > bad.txt
run bad.txt
expect_stderr 'quellmark: bad.txt:3: Input past end of file'

# --- The last good program is never destroyed ---------------------------------

start failures_keep_the_old_program
printf 'Code: @9999\r\n$\r\n$\r\n' > bad_line.txt
printf 'A\r\n1\r\n &I&\r\n' > bad.QVX
# rows: arguments|report
while IFS='#' read -r arguments report; do
  IFS='|' read -r -a words <<< "$arguments"
  printf 'last good program\r\n' > OUT.CBL
  chmod 604 OUT.CBL
  run "${words[@]}"
  expect_status 1
  expect_stderr "quellmark: $report"
  expect_unchanged OUT.CBL
  [ "$(stat -c %a OUT.CBL)" = 604 ] || fail "mode became $(stat -c %a OUT.CBL)"
  expect_files 'OUT.CBL RMCBL-I.QVX bad.QVX bad_line.txt t.txt '
done <<'ROWS'
-o|OUT|bad_line.txt#bad_line.txt:1: Field without closing @ (column 7)
-o|OUT|--skeleton|bad.QVX|t.txt#bad.QVX:3: Input past end of file
ROWS
# A successful run replaces it, keeping its mode, and a link stays a link.
run -o OUT t.txt
expect_status 0
expect_program OUT.CBL
[ "$(stat -c %a OUT.CBL)" = 604 ] || fail "mode became $(stat -c %a OUT.CBL)"
mkdir real
printf 'last good program\r\n' > real/P.CBL
ln -s real/P.CBL link.CBL
run -o link.CBL t.txt
expect_status 0
[ -L link.CBL ] || fail "the link was replaced"
expect_program real/P.CBL
[ "$(ls -A real)" = P.CBL ] || fail "files left in real/: $(ls -A real)"
# Devices and FIFOs are written directly and stay what they are.
run -o /dev/null t.txt
expect_status 0
[ -c /dev/null ] || fail "/dev/null is no longer a device"
mkfifo out.fifo
cat out.fifo > from.fifo &
reader=$!
run -o out.fifo t.txt
wait "$reader"
expect_status 0
[ -p out.fifo ] || fail "the FIFO was replaced"
expect_program from.fifo

# A full disk: a small file system, where one may be mounted.
start full_disk
mkdir small
if mount -t tmpfs -o size=64k tmpfs small 2> mount.err; then
  mounted="$dir/small"
  awk 'BEGIN { for (i = 0; i < 20000; i++) printf "       MOVE &A& TO W-%d.\r\n", i }' > big.QVX
  printf 'last good program\r\n' > small/OUT.CBL
  run --skeleton big.QVX -o small/OUT t.txt
  expect_status 1
  grep -q -x 'quellmark: small/OUT.CBL:[0-9]*: Disk full' err.txt || fail "report: $(cat err.txt)"
  expect_unchanged small/OUT.CBL
  [ "$(ls -A small)" = OUT.CBL ] || fail "files left on the full disk: $(ls -A small)"
  umount small && mounted=
else
  echo "skip [full_disk]: no small file system can be mounted here ($(cat mount.err))"
fi

# SIGTERM during a long block, from the command line.
start signal_during_a_block
xs=$(head -c 1000 /dev/zero | tr '\0' 'x')
printf "\$\r\n\$\r\nA:$xs\r\nY:32767\r\n" > long.txt
printf "1\r\n$(for ((i = 0; i < 55; i++)); do printf '&A&\\r\\n'; done)Y\r\n" > RMCBL-I.QVX
printf 'last good program\r\n' > OUT.CBL
(ulimit -f 300000; exec "$program" -o OUT long.txt > out.txt 2> err.txt) &
pid=$!
for ((i = 0; i < 500; i++)); do
  [ -n "$(find . -maxdepth 1 -name '.OUT.CBL.*' -size +100k)" ] && break
  sleep 0.01
done
kill -TERM "$pid"
wait "$pid"
status=$?
expect_status 143
expect_stderr 'quellmark: interrupted'
expect_unchanged OUT.CBL
expect_files 'OUT.CBL RMCBL-I.QVX long.txt t.txt '

# Two runs writing one output at once leave one run's whole program.
start concurrent_runs
awk 'BEGIN { for (i = 0; i < 30000; i++) printf "       MOVE &A& TO W-%d.\r\n", i }' > RMCBL-I.QVX
printf "$template" | sed 's/CUSTOMERS/FIRST/' > one.txt
printf "$template" | sed 's/CUSTOMERS/SECOND/' > two.txt
"$program" -o ONE one.txt && "$program" -o TWO two.txt || fail "single runs failed"
for ((pair = 0; pair < 20; pair++)); do
  "$program" -o OUT one.txt 2> err1.txt & first=$!
  "$program" -o OUT two.txt 2> err2.txt & second=$!
  wait "$first" || fail "pair $pair: first run failed: $(cat err1.txt)"
  wait "$second" || fail "pair $pair: second run failed: $(cat err2.txt)"
  cmp -s OUT.CBL ONE.CBL || cmp -s OUT.CBL TWO.CBL || fail "pair $pair left a mixed program"
done
rm -f err1.txt err2.txt
expect_files 'ONE.CBL OUT.CBL RMCBL-I.QVX TWO.CBL one.txt t.txt two.txt '

if [ "$failures" -ne 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "all command line runs passed"
