#!/usr/bin/env bash
# Whole runs through the headless mode, one per directory of tests/fixtures:
# the template and skeleton there, the keys typed, and the program, screen,
# report and exit status the run must give, byte for byte (no expected.CBL:
# the run leaves no program). Then the same names on the command line must
# give the same program, report and exit status, with nothing on standard
# output; the entry messages that the dialogue shows come first on standard
# error instead.
set -u
program=$(realpath "$1")
fixtures=$(realpath "$2")
failures=0
for dir in "$fixtures"/*/; do
  name=$(basename "$dir")
  problem() { echo "FAIL $name ($mode): $*"; failures=$((failures + 1)); }
  expected_status=$(cat "$dir/expected.status" 2>/dev/null || echo 0)
  output=$(cat "$dir/expected.name")
  for mode in dialogue command-line; do
    work=$(mktemp -d)
    cp "$dir/template.txt" "$dir/RMCBL-I.QVX" "$work/"
    if [ "$mode" = dialogue ]; then
      (cd "$work" && "$program" < "$dir/keys" > screen.out 2> report.out; echo $? > status.out)
      cmp -s "$work/screen.out" "$dir/expected.screen" || { problem "screen differs"; diff "$dir/expected.screen" "$work/screen.out"; }
    else
      (cd "$work" && "$program" -o "$output" template.txt < /dev/null > screen.out 2> report.out; echo $? > status.out)
      [ ! -s "$work/screen.out" ] || problem "standard output: $(head -c 200 "$work/screen.out")"
    fi
    [ "$(cat "$work/status.out")" = "$expected_status" ] || problem "exit status $(cat "$work/status.out"), expected $expected_status"
    { [ "$mode" = dialogue ] ||
        grep -e "^Entry '" -e '^Must be supplied in template file$' "$dir/expected.screen" |
        sed 's/^/quellmark: template.txt: /'
      cat "$dir/expected.report" 2>/dev/null; } > "$work/expected.report"
    cmp -s "$work/report.out" "$work/expected.report" || problem "report: $(cat "$work/report.out")"
    if [ -f "$dir/expected.CBL" ]; then
      cmp -s "$work/$output" "$dir/expected.CBL" || { problem "output program differs"; diff <(cat -A "$dir/expected.CBL") <(cat -A "$work/$output"); }
    else
      [ ! -e "$work/$output" ] || problem "a failed run left $output"
    fi
    [ "$(ls -A "$work" | grep -v -x -e screen.out -e report.out -e status.out -e expected.report -e template.txt -e RMCBL-I.QVX -e "$output")" = "" ] ||
      problem "files left: $(ls -A "$work" | tr '\n' ' ')"
    cmp -s "$work/template.txt" "$dir/template.txt" || problem "template changed"
    cmp -s "$work/RMCBL-I.QVX" "$dir/RMCBL-I.QVX" || problem "skeleton changed"
    if [ "$expected_status" != 0 ] && grep -q "Program Generated" "$work/screen.out"; then
      problem "a failed run shows Program Generated"
    fi
    rm -rf "$work"
  done
done
echo "generation fixtures: $failures failure(s)"
[ "$failures" = 0 ]
