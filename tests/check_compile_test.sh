#!/usr/bin/env bash
# quellmark-check with the real compiler: check_compile_test.sh BINARY DATA_DIR
# The reserved words the compiler lists are the ones kept in the repository;
# a template with a reserved field name is one error at its N line, with the
# compiler's repeated messages folded into it; a skeleton with a COBOL fault
# is reported at the skeleton's line. Exit status 77: skipped (no cobc).
set -u
check=$(realpath "$1")
data=$(realpath "$2")
command -v cobc >/dev/null || { echo "cobc (GnuCOBOL) is not installed"; exit 77; }
failures=0
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "FAIL: $1" >&2
  sed 's/^/  | /' "$work/out" >&2
  failures=$((failures + 1))
}
expect() {  # NAME FIXED_TEXT
  grep -qF -- "$2" "$work/out" || fail "$1: output lacks: $2"
}
crlf() { printf '%s\r\n' "$@"; }
entries() { crlf A:CUST-FILE R:CUST-REC C:c.dat S:INSPECT F:Customer P:1 1:22 2:24 3:2003 4:2005 5:me; }

# The kept listing is what the installed compiler lists (only the first two
# comment lines differ).
"$data/../check/list_reserved_words.sh" "$data/cobc-compile" >"$work/listed.txt"
if ! diff <(tail -n +3 "$data/../check/reserved_words.txt") <(tail -n +3 "$work/listed.txt") >"$work/out"; then
  fail "check/reserved_words.txt differs from the compiler's listing: run check/list_reserved_words.sh"
fi

cp "$(dirname "$check")/RMCBL-I.QVX" "$data/cobc-compile" "$(dirname "$check")"/qmrt*.[ch] "$work/"
cd "$work"

# A clean template compiles; a reserved word as the program's name is no fault.
{ crlf 'Code: @9999@  Name: @XXXX@' '$' NCODE-A NNAME-B '$'; entries; } >clean.txt
"$check" --no-preview --compile clean.txt RMCBL-I.QVX >out 2>&1 || fail "clean: status $?"
expect clean "compiled with cobc-compile: no error"

# ID: one error at the N line, the compiler's messages folded into it.
{ crlf 'Code: @9999@  Name: @XXXX@' '$' NCODE-A NID '$'; entries; } >reserved.txt
"$check" --no-preview --compile reserved.txt RMCBL-I.QVX >out 2>&1
[ $? -eq 1 ] || fail "reserved: status not 1"
expect reserved "reserved.txt:4:2: error: name of field 2: ID is a reserved word of the COBOL compiler"
expect reserved "reserved.txt:4:2: note: the compiler fails here too: syntax error, unexpected ID ("
expect reserved "compiled with cobc-compile: status 1"
expect reserved "reserved.txt and RMCBL-I.QVX: 1 error, 0 warnings"

# CENTER is context sensitive: the check passes it, the compile finds it, as
# one error at the N line that says why.
{ crlf 'Code: @9999@  Name: @XXXX@' '$' NCODE-A NCENTER '$'; entries; } >context.txt
"$check" --no-preview context.txt RMCBL-I.QVX >out 2>&1
[ $? -eq 1 ] || fail "context sensitive: status not 1"
expect "context sensitive" "context.txt:4:2: error: the compiler: syntax error, unexpected CENTER ("
expect "context sensitive" "CENTER is a context-sensitive word of the compiler"
expect "context sensitive" "context.txt and RMCBL-I.QVX: 1 error, 0 warnings"

# Every field a key: the error is at entry P; the compiler's own message at
# the skeleton line follows.
{ crlf 'Code: @9999@  Name: @XXXX@' '$' NCODE-A NNAME-B '$'; entries | sed 's/^P:1/P:2/'; } >keys.txt
"$check" --no-preview --compile keys.txt RMCBL-I.QVX >out 2>&1
expect keys "keys.txt:11:3: error: entry P is 2 and the template names 2 fields"

# A fault in the skeleton itself: at the skeleton's line, the generated line
# as a note.
sed 's/^       PROCEDURE DIVISION\./       PROCEDURE DIVISON./' RMCBL-I.QVX >BROKEN.QVX
line=$(grep -n '^       PROCEDURE DIVISON\.' BROKEN.QVX | head -n 1 | cut -d: -f1)
"$check" --no-preview --compile clean.txt BROKEN.QVX >out 2>&1
[ $? -eq 1 ] || fail "skeleton fault: status not 1"
expect "skeleton fault" "BROKEN.QVX:$line: error: the compiler:"
expect "skeleton fault" "note: the generated line"

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "quellmark-check --compile placed every compiler message"
