#!/usr/bin/env bash
# Whole runs through the headless mode, one per directory of tests/fixtures:
# the template and skeleton there, the keys typed, and the program, screen,
# report and exit status the run must give, byte for byte.
set -u
program=$(realpath "$1")
fixtures=$(realpath "$2")
failures=0
for dir in "$fixtures"/*/; do
  name=$(basename "$dir")
  work=$(mktemp -d)
  cp "$dir/template.txt" "$dir/RMCBL-I.QVX" "$work/"
  (cd "$work" && "$program" < "$dir/keys" > screen.out 2> report.out; echo $? > status.out)
  problem() { echo "FAIL $name: $*"; failures=$((failures + 1)); }
  expected_status=$(cat "$dir/expected.status" 2>/dev/null || echo 0)
  [ "$(cat "$work/status.out")" = "$expected_status" ] || problem "exit status $(cat "$work/status.out"), expected $expected_status"
  cmp -s "$work/screen.out" "$dir/expected.screen" || { problem "screen differs"; diff "$dir/expected.screen" "$work/screen.out"; }
  if [ -f "$dir/expected.report" ]; then
    cmp -s "$work/report.out" "$dir/expected.report" || problem "report: $(cat "$work/report.out")"
  else
    [ ! -s "$work/report.out" ] || problem "unexpected report: $(cat "$work/report.out")"
  fi
  output=$(cat "$dir/expected.name")
  cmp -s "$work/$output" "$dir/expected.CBL" || { problem "output program differs"; diff <(cat -A "$dir/expected.CBL") <(cat -A "$work/$output"); }
  cmp -s "$work/template.txt" "$dir/template.txt" || problem "template changed"
  cmp -s "$work/RMCBL-I.QVX" "$dir/RMCBL-I.QVX" || problem "skeleton changed"
  if [ "$expected_status" != 0 ] && grep -q "Program Generated" "$work/screen.out"; then
    problem "a failed run shows Program Generated"
  fi
  rm -rf "$work"
done
echo "generation fixtures: $failures failure(s)"
[ "$failures" = 0 ]
