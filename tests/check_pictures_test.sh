#!/usr/bin/env bash
# The check's picture rules are the program's: check_pictures_test.sh QUELLMARK QUELLMARK_CHECK
# A template of the pictures that the shipped skeleton's declarations let
# through (insertion characters, DB, a plain number with sign and point) is
# checked, generated, compiled and typed into in a tmux pane: each field
# shows the typed value in the width the check's table gives it, and the
# check says that the insertion characters are not typed.
# Exit status 0: passed; 77: skipped (no cobc or no tmux).
set -euo pipefail
QUELLMARK=$(realpath "$1")
CHECK=$(realpath "$2")
. "$(dirname "$0")/cobol/lib.sh"
qm_setup
MENU_ROW=22
MESSAGE_ROW=24
C=17  # every field starts in column 17

printf '%s\r\n' \
  '   Date         @99/99/9999@' \
  '   Amount       @S9(5)V99@' \
  '   Debit        @ZZZ9.99DB@' \
  '   Code         @XXBXX@' \
  '   Hundreds     @9900@' \
  '   Shown        @XXBXX@' \
  '$' NPAY-DATE NPAY-AMOUNT NPAY-DEBIT NPAY-CODE NPAY-HUNDREDS NPAY-SHOWN '$' \
  A:PAY-FILE R:PAY-RECORD C:pay.dat S:PAY F:Payment P:1 1:22 2:24 3:2003 4:2005 5:test >"$work/pay.txt"

step="the check passes the template"
(cd "$work" && cp "$(skeleton RMCBL-I.QVX)" . && "$CHECK" --no-compile pay.txt RMCBL-I.QVX >check.out) ||
  { cat "$work/check.out"; fail "the check refused the template"; }
grep -qF "pay.txt:1:20: note: field 1 is typed without its '/'" "$work/check.out" || fail "no note on typing the date"
# The widths in the check's table, field by field.
widths=$(awk '/^Fields/ {on = 1; next} on && $1 ~ /^[0-9]+$/ {print $5} on && /^$/ {exit}' "$work/check.out" | tr '\n' ' ')
grep -qF "pay.txt:4:20: warning: field 4 is typed without its blank" "$work/check.out" || fail "no warning on typing a text with a blank"
[ "$widths" = "10 9 9 5 4 5 " ] || fail "the check's widths are '$widths'"

step="generating"
generate "$work/pay.txt" "$(skeleton RMCBL-I.QVX)" pay

step="typing each value as the note says"
start_program pay
create_data_file
choose a
type_at 1 $C 12312024
type_at 2 $C -12345.67
type_at 3 $C -7.25
type_at 4 $C ABCD
type_at 5 $C 12
type_at 6 $C "AB CD"
wait_row $MESSAGE_ROW "Payment added."
expect_field 1 $C 10 "12/31/2024"
expect_field 2 $C 9 "-12345.67"
expect_field 3 $C 9 "   7.25DB"
expect_field 4 $C 5 "AB CD"
expect_field 5 $C 4 "1200"
# Typed as it is shown, the text is shifted, as the warning says.
expect_field 6 $C 5 "AB  C"

step="the record on file, read back"
end_program
records "$work/pay.dat" >"$work/records.txt"
grep -qF "12/31/2024" "$work/records.txt" || { cat "$work/records.txt"; fail "the date is not on file as shown"; }
grep -qF "   7.25DB" "$work/records.txt" || { cat "$work/records.txt"; fail "the debit is not on file as shown"; }
step="the import refuses what it would not read back"
(cd "$work" && cp "$(skeleton CSV-IN.QVX)" "$(skeleton CSV-OUT.QVX)" . &&
  "$CHECK" --no-compile --no-preview pay.txt CSV-IN.QVX >check-in.out) && fail "the check passed the template for the import"
grep -qF 'pay.txt:5:20: error: picture "9900" of field 5 cannot be typed into: the inserted zero' "$work/check-in.out" ||
  { cat "$work/check-in.out"; fail "the import's check does not refuse 9900"; }
grep -qF 'pay.txt:4:20: error: picture "XXBXX" of field 4 cannot be typed into: in a picture of text' "$work/check-in.out" ||
  { cat "$work/check-in.out"; fail "the import's check does not refuse XXBXX"; }
[ "$(grep -c ': error:' "$work/check-in.out")" = 3 ] || { cat "$work/check-in.out"; fail "the import's check refuses more"; }
(cd "$work" && "$CHECK" --no-compile --no-preview pay.txt CSV-OUT.QVX >check-out.out) ||
  { cat "$work/check-out.out"; fail "the check refused the template for the export"; }
csv_program() {  # SKELETON EXECUTABLE
  local scratch
  scratch=$(mktemp -d -p "$work")
  cp "$work/pay.txt" "$scratch/template.txt"
  cp "$(skeleton "$1")" "$scratch/RMCBL-I.QVX"
  (cd "$scratch" && printf 'template.txt\nPROGRAM\n' | "$QUELLMARK" >/dev/null) || fail "quellmark failed with $1"
  "$QM_SOURCE/data/cobc-compile" "$scratch/PROGRAM.CBL" "$work/$2" >/dev/null 2>&1 || fail "$1 does not compile"
}
csv_program CSV-OUT.QVX export
csv_program CSV-IN.QVX import
(cd "$work" && ./export >pay.csv 2>/dev/null) || fail "the export failed"
grep -qxF "12312024,-12345.67,-7.25,AB CD,1200,AB  C" "$work/pay.csv" || { cat "$work/pay.csv"; fail "the export wrote otherwise"; }
mkdir "$work/again"
(cd "$work/again" && ../import <../pay.csv 2>import.err) && fail "the import took its own export"
grep -qF "line 2: column 5 (PAY-HUNDREDS): Too many digits" "$work/again/import.err" ||
  { cat "$work/again/import.err"; fail "the import refused otherwise"; }
echo "the pictures the check passes are typed, shown and kept as it says"
