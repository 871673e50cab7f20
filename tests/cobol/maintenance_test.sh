#!/usr/bin/env bash
# The maintenance program of the shipped skeleton keeps every value right:
# a stock file with decimals, a sign, edited pictures and a short-drawn
# repetition count (tests/cobol/inventory.txt), typed into in a tmux pane,
# its records read back with Berkeley DB's own dump tool.
#
#   maintenance_test.sh QUELLMARK
#
# Exit status 0: passed; 77: skipped (no cobc or no tmux).
set -euo pipefail
QUELLMARK=$(realpath "$1")
. "$(dirname "$0")/lib.sh"
qm_setup
MENU_ROW=22
MESSAGE_ROW=24
C=17  # every field of the template starts in column 17

step="generating"
generate "$QM_TESTS/cobol/inventory.txt" "$(skeleton RMCBL-I.QVX)" stock

# The rows of the fields, in field order, and their widths on the screen.
R_CODE=2 R_PRICE=3 R_QTY=4 R_AMOUNT=5 R_BUDGET=6 R_NOTE=7 R_UNIT=8 R_BALANCE=9 R_RATE=10

# add_item CODE PRICE QTY AMOUNT BUDGET NOTE UNIT BALANCE RATE
add_item() {
  choose a
  local r=$R_CODE value
  for value in "$@"; do
    type_at $r $C "$value"
    r=$((r + 1))
  done
  wait_row $MESSAGE_ROW "Item added."
}

step="first start: the data file is created only when the user says so"
start_program stock
wait_row 3 "The data file stock.dat does not exist in"
wait_row 6 "Create it there? Type Y or N, then Enter:"
text yes; keys Enter
sleep 0.3
[ ! -e "$work/stock.dat" ] || fail "an answer other than Y or N created the file"
text N; keys Enter
[ "$(wait_status qm)" = 0 ] || fail "N did not end the program cleanly"
[ ! -e "$work/stock.dat" ] || fail "N created the data file"
tm kill-session -t qm
start_program stock
create_data_file
wait_cursor $MENU_ROW 79

step="values typed as a person writes them"
add_item A100 125.50 -12 1,250.00 2500 "ZZZ Ltd, fragile" kg 12.5 12.75
expect_field $R_PRICE $C 8 "  125.50"
expect_field $R_QTY $C 6 "   -12"
expect_field $R_AMOUNT $C 9 " 1,250.00"
expect_field $R_BUDGET $C 7 " \$2,500"
expect_field $R_BALANCE $C 9 "0012.50"
expect_field $R_RATE $C 6 " 12.75"
# A value that fills its field, then Enter: the next field still waits.
choose a
type_at $R_CODE $C B200
type_at $R_PRICE $C 99999.99
wait_cursor $R_QTY $C
type_at $R_QTY $C -99999
type_at $R_AMOUNT $C 89.95
type_at $R_BUDGET $C 0
type_at $R_NOTE $C "x"
type_at $R_UNIT $C ""
type_at $R_BALANCE $C ""
# Only the last field's Enter writes the record.
wait_cursor $R_RATE $C
sleep 0.3
row $MESSAGE_ROW | grep -q "Item added." && fail "the record was written before its last field"
type_at $R_RATE $C 0.05
wait_row $MESSAGE_ROW "Item added."
expect_field $R_PRICE $C 8 "99999.99"
expect_field $R_QTY $C 6 "-99999"
expect_field $R_AMOUNT $C 9 "    89.95"
expect_field $R_RATE $C 6 "  0.05"

step="refusals: the value is refused with a message, and the field asked again"
choose a
wait_cursor $R_CODE $C
keys Enter
wait_row $MESSAGE_ROW "A key may not be empty"
type_at $R_CODE $C C300
# ROW|TYPED|MESSAGE: a refusal, or "-" for a value that is taken.
while IFS='|' read -r r value message; do
  type_at "$r" $C "$value"
  [ "$message" = - ] && continue
  wait_row $MESSAGE_ROW "$message"
  wait_cursor "$r" $C
  # The refused text is gone: the field shows its value as before.
  [ "$(field "$r" $C 9)" != "$value" ] || fail "the refused '$value' stayed on the screen"
done <<'CASES'
3|7x5|Digits only in this field
3|123456|Too many digits: at most 5 before the decimal point.
3|1.234|Too many decimals: at most 2 after the decimal point.
3|-5|No sign in this field
3|1,250|Digits only in this field
3|.|Digits only in this field
3|1.230|-
4|1.5|No decimals in this field: type a whole number.
4|--5|Digits only in this field
4|-|Digits only in this field
4||-
5|12,50|Commas go between groups of three digits.
5|1,2345|Commas go between groups of three digits.
5|,125|Commas go between groups of three digits.
5||-
6||-
7||-
8|k9|Letters and blanks only in this field.
CASES
wait_row $MESSAGE_ROW "Letters and blanks only in this field."
key_at $R_UNIT $C F10
wait_row $MESSAGE_ROW "Cancelled: nothing was written."
expect_field $R_CODE $C 6 ""
expect_field $R_PRICE $C 8 "    0.00"

step="help texts are cut at the screen's edge"
choose c
type_at $R_CODE $C A100
key_at $R_PRICE $C Enter
wait_row $MESSAGE_ROW "Enter keeps -12. The quantity on hand"
[ "$(row $MESSAGE_ROW | wc -c)" -le 81 ] || fail "the help text runs past the message row"
[ -z "$(row 25 | tr -d ' ')" ] || fail "the help text wrote into row 25: '$(row 25)'"
key_at $R_QTY $C F10
wait_row $MESSAGE_ROW "Cancelled: nothing was written."

step="change: Enter keeps every value exactly"
before=$(records "$work/stock.dat")
choose c
type_at $R_CODE $C A100
for r in $R_PRICE $R_QTY $R_AMOUNT $R_BUDGET $R_NOTE $R_UNIT $R_BALANCE $R_RATE; do
  type_at $r $C ""
done
wait_row $MESSAGE_ROW "Item changed."
[ "$(records "$work/stock.dat")" = "$before" ] || fail "Enter through Change changed the record: $(records "$work/stock.dat")"

step="change: a typed value replaces the old one, never mixes with it"
choose c
type_at $R_CODE $C A100
type_at $R_PRICE $C 15
type_at $R_QTY $C ""
type_at $R_AMOUNT $C ""
type_at $R_BUDGET $C ""
type_at $R_NOTE $C ZZZ
type_at $R_UNIT $C ""
type_at $R_BALANCE $C ""
type_at $R_RATE $C ""
wait_row $MESSAGE_ROW "Item changed."
expect_field $R_PRICE $C 8 "   15.00"
expect_field $R_NOTE $C 40 "ZZZ"
expect_field $R_QTY $C 6 "   -12"

step="cancel during change puts the record back as it is on file"
choose c
type_at $R_CODE $C A100
type_at $R_PRICE $C 777
type_at $R_QTY $C 5
key_at $R_AMOUNT $C F10
wait_row $MESSAGE_ROW "Cancelled: nothing was written."
expect_field $R_PRICE $C 8 "   15.00"
expect_field $R_QTY $C 6 "   -12"

step="a look-up that finds nothing blanks every field over its whole width"
choose l
type_at $R_CODE $C A999
wait_row $MESSAGE_ROW "Item not found (file status 23)."
expect_field $R_NOTE $C 40 ""

step="browsing: first, next, previous, last"
for move in "f|A100|Item found." "n|B200|Item found." "n|B200|No further Item on file." \
            "p|A100|Item found." "p|A100|No earlier Item on file." "z|B200|Item found."; do
  IFS='|' read -r letter code message <<<"$move"
  choose "$letter"
  wait_row $MESSAGE_ROW "$message"
  expect_field $R_CODE $C 6 "$code"
done
end_program

step="the records on file, read without the program"
stored=$(records "$work/stock.dat")
[ "$(wc -l <<<"$stored")" = 2 ] || fail "expected 2 records, found: $stored"
grep -q '^A100  0001500' <<<"$stored" || fail "A100's price is not 15.00: $stored"
grep -q '^B200  9999999' <<<"$stored" || fail "B200's price is not 99999.99: $stored"
grep -q 'ZZZ   ' <<<"$stored" || fail "the note typed over is not ZZZ alone: $stored"
grep -q 'ZZZ Ltd' <<<"$stored" && fail "the old note is still stored: $stored"

step="layout guard: a program of another layout refuses the file"
sed 's/^   Rate         @999V99@\r$/&\n   Shelf        @99@\r/; s/^NINV-RATE\r$/&\nNINV-SHELF\r/' \
  "$QM_TESTS/cobol/inventory.txt" >"$work/inventory2.txt"
grep -q INV-SHELF "$work/inventory2.txt" || fail "the changed template lacks its new field"
generate "$work/inventory2.txt" "$(skeleton RMCBL-I.QVX)" stock2
refused_at_start stock2 stock.dat "The data file stock.dat was written by a program" \
  "with another record layout. Nothing was changed."
echo "ok: the maintenance program keeps every value right"
