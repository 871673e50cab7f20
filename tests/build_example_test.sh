#!/usr/bin/env bash
# The guide's Makefile, taken from docs/guide.md as it stands and run with
# the built program: it generates and compiles a program, does nothing when
# nothing changed, and does both again when the template or the skeleton
# changes. Exit status 77 (skipped) without cobc or make.
# Usage: build_example_test.sh path/to/quellmark SOURCE_DIR
set -u
export LC_ALL=C
program=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
source_dir=$(cd "$2" && pwd)
for tool in cobc make; do
  command -v "$tool" > /dev/null || { echo "skip: $tool is not installed"; exit 77; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# The first make block of the guide.
awk '/^```make$/ { inside = 1; next } inside && /^```$/ { exit } inside' "$source_dir/docs/guide.md" \
  > "$work/Makefile"
grep -q '^%.CBL: %.txt' "$work/Makefile" || { echo "FAIL: no Makefile example in the guide"; exit 1; }
mkdir "$work/share"
cp "$(dirname "$program")/RMCBL-I.QVX" "$source_dir/data/cobc-compile" "$source_dir/runtime/qmrt.c" \
  "$source_dir/runtime/qmrt.h" "$work/share/"
cp "$source_dir/data/example.txt" "$work/customers.txt"
cd "$work" || exit 2

build() { make SHARE="$work/share" QUELLMARK="$program" > make.out 2>&1; }
# Sets stamp to the program's and the source's modification times.
stamps() { stat -c %Y.%y customers customers.CBL 2>/dev/null | tr '\n' ' '; }

build || fail "the first build failed: $(tail -5 make.out)"
[ -x customers ] && [ -s customers.CBL ] || fail "no program built"
first=$(stamps)
sleep 1.1
build || fail "the second build failed"
[ "$(stamps)" = "$first" ] || fail "a build with nothing changed did something"
for changed in customers.txt share/RMCBL-I.QVX; do
  before=$(stamps)
  sleep 1.1
  touch "$changed"
  build || fail "the build after touching $changed failed: $(tail -5 make.out)"
  grep -q -e '--skeleton' make.out || fail "touching $changed did not regenerate"
  grep -q 'cobc-compile' make.out || fail "touching $changed did not compile"
  [ "$(stamps)" != "$before" ] || fail "touching $changed changed nothing"
done
# A template that fails leaves the last good program, and make fails.
good=$(sha256sum customers.CBL)
printf 'Code: @9999\r\n$\r\n$\r\n' > customers.txt
build && fail "a failing template did not fail the build"
[ "$(sha256sum customers.CBL)" = "$good" ] || fail "a failed run changed customers.CBL"

[ "$failures" -eq 0 ] || { echo "$failures failure(s)"; exit 1; }
echo "the guide's Makefile builds and rebuilds"
