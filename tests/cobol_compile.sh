#!/usr/bin/env bash
# Generates the data-entry program of a template with the built Quellmark, in
# a directory of its own that holds the shipped skeleton, and compiles the
# generated source unchanged with GnuCOBOL through data/cobc-compile.
#
#   cobol_compile.sh PROGRAM TEMPLATE [DIRECTORY]
#
# PROGRAM is the quellmark binary, TEMPLATE a template file. The work is done
# in DIRECTORY (created when missing, and kept) or else in a temporary
# directory that is removed afterwards. The generated source is OUT.CBL and
# the compiled program "prog".
#
# Exit status 0: passed; 77: skipped (no cobc); anything else: failed.
set -euo pipefail
export LC_ALL=C

program=$(realpath "$1")
template=$(realpath "$2")
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(dirname "$here")

command -v cobc >/dev/null || { echo "cobc (GnuCOBOL) is not installed"; exit 77; }

if [ $# -ge 3 ]; then
  work=$3
  mkdir -p "$work"
else
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
fi
cd "$work"

fail() {
  echo "FAIL ($(basename "$template")): $*"
  exit 1
}

cp "$(dirname "$program")/RMCBL-I.QVX" RMCBL-I.QVX
name=$(basename "$template")
cp "$template" "$name"
rm -f OUT.CBL prog

# Headless run: every byte of standard input is a key, a line feed is Enter.
status=0
printf '%s\nOUT.CBL\n' "$name" | "$program" >screen.txt 2>report.txt || status=$?
[ "$status" -eq 0 ] || fail "quellmark ended with status $status: $(cat report.txt)"
[ ! -s report.txt ] || fail "quellmark reported: $(cat report.txt)"
grep -q "Program Generated" screen.txt || fail "no closing line on the screen: $(cat screen.txt)"
if grep -q "Must be supplied" screen.txt; then
  fail "the template has an entry without a value: $(grep -B1 'Must be supplied' screen.txt)"
fi
[ -s OUT.CBL ] || fail "no program was generated"

# Nothing of the skeleton language may be left in the program: no macro that
# was not filled in, no conditional line, no directive or terminator line.
if grep -nE '&[^&]&' OUT.CBL; then fail "macros left in the generated program"; fi
if grep -nE '^(\?\?|[PBCZXNY1-9])' OUT.CBL; then fail "skeleton lines left in the generated program"; fi
# Every line ends with carriage return and line feed.
[ "$(tr -cd '\n' <OUT.CBL | wc -c)" -eq "$(tr -cd '\r' <OUT.CBL | wc -c)" ] ||
  fail "the generated lines do not all end with CR LF"

# The compile: unchanged source, the project's options, not a single message.
status=0
"$source_dir/data/cobc-compile" OUT.CBL prog >cobc.txt 2>&1 || status=$?
[ "$status" -eq 0 ] || fail "cobc failed (status $status):
$(cat cobc.txt)"
[ ! -s cobc.txt ] || fail "cobc gave messages:
$(cat cobc.txt)"
[ -x prog ] || fail "cobc made no executable"

# Without the runtime (cobc-compile's own command with qmrt.c left out) the
# linker refuses the program, by the name of a runtime function; nothing is
# built that could fail at run time.
cat >cobc-without-runtime <<'EOF'
#!/bin/sh
for argument; do
  shift
  case $argument in *qmrt.c) ;; *) set -- "$@" "$argument" ;; esac
done
exec cobc "$@"
EOF
chmod +x cobc-without-runtime
status=0
COBC=./cobc-without-runtime "$source_dir/data/cobc-compile" OUT.CBL bare >bare.txt 2>&1 || status=$?
[ "$status" -ne 0 ] || fail "a program without the runtime was built"
grep -q "undefined reference to .qmrt_" bare.txt || fail "the link did not name the runtime: $(cat bare.txt)"
[ ! -e bare ] || fail "an executable was left without the runtime"
echo "ok: $(basename "$template") generates $(wc -l <OUT.CBL) lines that compile"
