#!/usr/bin/env bash
# Whole-process runs of quellmark-check: check_test.sh BINARY DATA_DIR
# Each case runs the program in a fresh directory and checks its exit status
# and what it printed.
set -u
check=$1
data=$2
failures=0
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
  echo "FAIL: $1" >&2
  failures=$((failures + 1))
}

# run NAME EXPECTED_STATUS ARGS...: runs in $work/run, output in $work/out, $work/err.
run() {
  local name=$1 expected=$2
  shift 2
  (cd "$work/run" && "$check" "$@" >"$work/out" 2>"$work/err")
  local status=$?
  if [ "$status" -ne "$expected" ]; then
    fail "$name: exit status $status, expected $expected"
    sed 's/^/  | /' "$work/out" "$work/err" >&2
  fi
}

expect_out() {  # NAME FIXED_TEXT: the standard output holds the text
  grep -qF -- "$2" "$work/out" || fail "$1: output lacks: $2"
}
expect_err() {
  grep -qF -- "$2" "$work/err" || fail "$1: error output lacks: $2"
}

fresh() {
  rm -rf "$work/run"
  mkdir -p "$work/run"
}

crlf() {  # writes its arguments as lines ended by CR LF
  printf '%s\r\n' "$@"
}

# The shipped example with the shipped skeleton: no error and no warning,
# also under --strict, with the default skeleton found in the directory.
fresh
cp "$data/example.txt" "$(dirname "$check")/RMCBL-I.QVX" "$work/run/"
run "example" 0 example.txt
expect_out "example" "example.txt and RMCBL-I.QVX: 0 errors, 0 warnings"
expect_out "example" " 1 |                         CUSTOMER FILE MAINTENANCE"
expect_out "example" " 3 |   Customer number  99999"
run "example strict" 0 --strict example.txt RMCBL-I.QVX
if grep -q $'\033' "$work/out"; then fail "example: colours on a pipe"; fi

# Without a skeleton in the directory the template alone is checked.
fresh
cp "$data/example.txt" "$work/run/"
run "no skeleton" 0 example.txt
expect_out "no skeleton" "the template alone was checked"

# An error gives status 1 and the editor's form of a diagnostic.
fresh
crlf 'Id: @9Q@' '$' 'NID-A' '$' >"$work/run/bad.txt"
run "error" 1 --no-preview bad.txt
expect_out "error" "bad.txt:1:7: error: picture \"9Q\" of field 1: 'Q' is not a picture symbol"
expect_out "error" " 1 | Id: @9Q@"
expect_out "error" "   |       ^"
if grep -q "Screen of" "$work/out"; then fail "error: --no-preview printed the preview"; fi

# A warning alone passes, but not under --strict.
fresh
crlf '@99@' '$' 'NID-A' '$' 'Q:x' >"$work/run/warn.txt"
run "warning" 0 warn.txt
expect_out "warning" "warn.txt:5:1: warning:"
run "warning strict" 1 --strict warn.txt

# A skeleton with an unterminated block, named on the command line.
fresh
crlf '@99@' '$' 'NID-A' '$' >"$work/run/t.txt"
crlf '       FD  &A&.' '1' '           05 &I& PIC &E&.' >"$work/run/open.qvx"
run "skeleton" 1 --no-preview t.txt open.qvx
expect_out "skeleton" "open.qvx:2:1: error: the block opened here has no terminator line"

# Files that cannot be read, and wrong command lines: status 2.
fresh
run "missing template" 2 none.txt
expect_err "missing template" "quellmark-check: cannot read none.txt:"
crlf '@99@' '$' 'NID-A' '$' >"$work/run/t.txt"
run "missing skeleton" 2 t.txt none.qvx
expect_err "missing skeleton" "cannot read none.qvx"
mkdir "$work/run/dir"
run "directory" 2 dir
run "no arguments" 2
run "unknown option" 2 --colour t.txt
run "three files" 2 a b c

run "help" 0 --help
expect_out "help" "Usage: quellmark-check [OPTION]... TEMPLATE [SKELETON]"
run "version" 0 --version
grep -qE '^quellmark-check [0-9]+\.[0-9]+' "$work/out" || fail "version: $(cat "$work/out")"

# A template named like an option after "--".
crlf '@99@' '$' 'NID-A' '$' >"$work/run/-t.txt"
run "double dash" 0 -- -t.txt
expect_out "double dash" "-t.txt: 0 errors, 0 warnings"

# Colours only on a terminal: under script(1), when it is there.
if command -v script >/dev/null 2>&1; then
  fresh
  crlf 'Id: @9Q@' '$' 'NID-A' '$' >"$work/run/bad.txt"
  (cd "$work/run" && script -qec "$check --no-preview bad.txt" /dev/null >"$work/out" 2>&1 </dev/null)
  grep -q $'\033\\[1;31merror' "$work/out" || fail "terminal: no red error"
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "all quellmark-check runs passed"
