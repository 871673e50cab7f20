#!/usr/bin/env bash
# The assembly of a shipped skeleton (data/skeleton/assemble.cmake): each
# "@include NAME" line replaced by the part as it is, CR LF line ends
# written whatever the sources have, and a missing part, a part that
# includes another or an include without a line end stopping the build
# with the name of the file at fault.
# Usage: assemble_test.sh SOURCE_DIR
set -u
script=$(cd "$1" && pwd)/data/skeleton/assemble.cmake
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
cd "$work" || exit 2

assemble() { cmake -DSOURCE="$1" -DOUTPUT=out.QVX -P "$script" >err 2>&1; }

printf 'A &A&;\n@include one.qvx-part\nB\n@include one.qvx-part\n' > main.qvx-in
printf '       01  X PIC X(2) VALUE ";\\".\r\n1   every field\r\nN\r\n' > one.qvx-part
assemble main.qvx-in || fail "a good source: $(cat err)"
printf 'A &A&;\r\n       01  X PIC X(2) VALUE ";\\".\r\n1   every field\r\nN\r\nB\r\n       01  X PIC X(2) VALUE ";\\".\r\n1   every field\r\nN\r\n' > expected
cmp -s out.QVX expected || fail "assembled: $(od -c out.QVX | head -5)"

rm out.QVX
while IFS='|' read -r name source part expected; do
  printf "$source" > bad.qvx-in
  rm -f two.qvx-part; [ -z "$part" ] || printf "$part" > two.qvx-part
  if assemble bad.qvx-in; then
    fail "$name: assembled"
  elif ! tr -s ' \n' '  ' < err | grep -qF "$expected"; then
    fail "$name: said $(cat err)"
  fi
  [ ! -e out.QVX ] || fail "$name: wrote the skeleton"
done <<'CASES'
missing part|A\n@include none.qvx-part\n||@include none.qvx-part: no such part
part that includes|A\n@include two.qvx-part\n|X\n@include one.qvx-part\n|two.qvx-part: a part may not include another
part without a line end|A\n@include two.qvx-part\n|X|two.qvx-part: the last line has no line end
include without a line end|A\n@include two.qvx-part|X\n|bad.qvx-in: an @include line without a line end
CASES

[ "$failures" = 0 ] && echo "the skeleton assembly passed"
exit $((failures > 0))
