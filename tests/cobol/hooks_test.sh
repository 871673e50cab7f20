#!/usr/bin/env bash
# The places for the user's own code in the programs of the shipped
# skeletons, filled in by hand as a user would and compiled: QMU-AFTER-FIELD
# changes one value (the town in capitals) and refuses another (a discount
# over 50), QMU-AFTER-ENTRY computes a field (a credit limit of 0 becomes
# 1000), and QMU-BEFORE-WRITE refuses a record whose fields disagree (a
# discount with a credit limit under 500). The maintenance program is typed
# into in a tmux pane; the same code, pasted into the import program,
# refuses and changes the same values of a CSV. The records are read back
# with Berkeley DB's dump tool.
#
#   hooks_test.sh QUELLMARK
#
# Exit status 0: passed; 77: skipped (no cobc or no tmux).
set -euo pipefail
QUELLMARK=$(realpath "$1")
. "$(dirname "$0")/lib.sh"
qm_setup
MENU_ROW=22
MESSAGE_ROW=24
C=21  # every field of the example starts in column 21
R_NUMBER=3 R_NAME=5 R_TOWN=6 R_POSTCODE=7 R_PHONE=8 R_CREDIT=10 R_DISCOUNT=11 R_SINCE=12

# build SKELETON EXECUTABLE: the program of the example with the hooks
# filled in, compiled without a word from the compiler.
build() {
  local scratch=$work/gen-$2
  mkdir "$scratch"
  (cd "$scratch" && cp "$QM_SOURCE/data/example.txt" customers.txt && cp "$(skeleton "$1")" RMCBL-I.QVX &&
    "$QUELLMARK" -o PROGRAM customers.txt) || fail "quellmark failed on $1"
  python3 - "$scratch/PROGRAM.CBL" <<'PY' || fail "a hook paragraph of $1 is not where the hand edit expects it"
import sys
path = sys.argv[1]
text = open(path, newline="").read()
code = {
    "QMU-AFTER-FIELD": [
        'EVALUATE QM-HERE',
        '    WHEN "CUST-TOWN"',
        '        MOVE FUNCTION UPPER-CASE(CUST-TOWN) TO CUST-TOWN',
        '    WHEN "CUST-DISCOUNT"',
        '        IF CUST-DISCOUNT > 50',
        '            MOVE "A discount is at most 50 per cent." TO QM-REFUSAL',
        '        END-IF',
        'END-EVALUATE.'],
    "QMU-AFTER-ENTRY": [
        'IF CUST-CREDIT = 0',
        '    MOVE 1000 TO CUST-CREDIT',
        'END-IF.'],
    "QMU-BEFORE-WRITE": [
        'IF CUST-DISCOUNT > 0 AND CUST-CREDIT < 500',
        '    MOVE "A discount needs a credit limit of 500 or more." TO QM-REFUSAL',
        'END-IF.'],
}
for name, lines in code.items():
    empty = "       %s.\r\n           CONTINUE.\r\n" % name
    if text.count(empty) != 1:
        sys.exit(1)
    text = text.replace(empty, "       %s.\r\n" % name + "".join("           %s\r\n" % l for l in lines))
open(path, "w", newline="").write(text)
PY
  "$QM_SOURCE/data/cobc-compile" "$scratch/PROGRAM.CBL" "$work/$2" >"$scratch/cobc.out" 2>&1 ||
    { cat "$scratch/cobc.out"; fail "$1's program with the hooks filled in does not compile"; }
  [ ! -s "$scratch/cobc.out" ] || { cat "$scratch/cobc.out"; fail "the compiler warned on $1"; }
}
step="generating and filling in the hooks"
build RMCBL-I.QVX custmaint
build CSV-IN.QVX custin

step="a value changed and a value refused after its field"
start_program custmaint
create_data_file
choose a
type_at $R_NUMBER $C 1001
type_at $R_NAME $C "Ada Lovelace"
type_at $R_TOWN $C london
type_at $R_POSTCODE $C "N1 9GU"
expect_field $R_TOWN $C 20 LONDON
type_at $R_PHONE $C ""
type_at $R_CREDIT $C ""
type_at $R_DISCOUNT $C 60
wait_row $MESSAGE_ROW "A discount is at most 50 per cent."
wait_cursor $R_DISCOUNT $C
type_at $R_DISCOUNT $C 5
step="a field computed after the entry"
type_at $R_SINCE $C 1843
wait_row $MESSAGE_ROW "Customer added."
expect_field $R_CREDIT $C 7 "   1000"

step="a record refused before it is written, and entered again"
choose a
type_at $R_NUMBER $C 1002
type_at $R_NAME $C "Charles Babbage"
type_at $R_TOWN $C ""
type_at $R_POSTCODE $C ""
type_at $R_PHONE $C ""
type_at $R_CREDIT $C 100
type_at $R_DISCOUNT $C 10
type_at $R_SINCE $C 1834
wait_row $MESSAGE_ROW "A discount needs a credit limit of 500 or more."
# Back at the first field after the key, the reason still shown; the
# values typed are kept, and a fixed credit limit lets the record pass.
wait_cursor $R_NAME $C
row $MESSAGE_ROW | grep -q "A discount needs" || fail "the reason is gone from the message row"
sleep 0.3
[ "$(records "$work/customers.dat" | grep -c '^01002')" = 0 ] || fail "the refused record was written"
for r in $R_NAME $R_TOWN $R_POSTCODE $R_PHONE; do type_at $r $C ""; done
type_at $R_CREDIT $C 600
type_at $R_DISCOUNT $C ""
type_at $R_SINCE $C ""
wait_row $MESSAGE_ROW "Customer added."
end_program

step="what the file holds"
stored=$(records "$work/customers.dat")
[ "$(printf '%s\n' "$stored" | wc -l)" = 2 ] || fail "the file holds: $stored"
ada=$(printf '%s\n' "$stored" | grep '^01001') || fail "no customer 1001: $stored"
babbage=$(printf '%s\n' "$stored" | grep '^01002') || fail "no customer 1002: $stored"
[ "${ada:35:20}" = "LONDON              " ] || fail "the town as stored: '${ada:35:20}'"
[ "${ada:78:9}" = 000100005 ] || fail "1001's credit limit and discount: '${ada:78:9}'"
[ "${babbage:78:13}" = 0000600101834 ] || fail "1002's credit limit, discount and year: '${babbage:78:13}'"

step="the same code in the import program"
rm "$work/customers.dat" "$work/customers.dat.lock" 2>/dev/null || true
printf '%s\r\n' CUST-NUMBER,CUST-NAME,CUST-TOWN,CUST-POSTCODE,CUST-PHONE,CUST-CREDIT,CUST-DISCOUNT,CUST-SINCE \
  '1001,Ada Lovelace,london,N1 9GU,,0,5,1843' \
  '1002,Charles Babbage,,,,100,10,1834' \
  '1003,Mary Somerville,,,,600,60,1830' \
  '1004,Mary Somerville,,,,600,50,1830' >"$work/customers.csv"
status=0
(cd "$work" && ./custin <customers.csv 2>import.err) || status=$?
[ "$status" = 1 ] || fail "the import's exit status: $status"
[ "$(cat "$work/import.err")" = "The data file customers.dat does not exist: it is created in $work.
line 3: A discount needs a credit limit of 500 or more.
line 4: column 7 (CUST-DISCOUNT): A discount is at most 50 per cent.
customers.dat: 2 added, 2 refused." ] || fail "the import said: $(cat "$work/import.err")"
stored=$(records "$work/customers.dat")
[ "$(printf '%s\n' "$stored" | cut -c1-5 | tr '\n' ' ')" = "01001 01004 " ] || fail "the file holds: $stored"
ada=$(printf '%s\n' "$stored" | grep '^01001')
[ "${ada:35:20}" = "LONDON              " ] || fail "the imported town: '${ada:35:20}'"
[ "${ada:78:9}" = 000100005 ] || fail "the imported credit limit and discount: '${ada:78:9}'"
echo "ok: the user's hooks change, compute and refuse values and records in both compiled programs"
