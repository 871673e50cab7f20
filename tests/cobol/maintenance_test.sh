#!/usr/bin/env bash
# The maintenance program of the shipped skeleton keeps every value right:
# a stock file with decimals, a sign, edited pictures and a short-drawn
# repetition count (tests/cobol/inventory.txt), typed into in a tmux pane,
# its records read back with Berkeley DB's own dump tool; then fields at
# their edges (tests/cobol/edges.txt): typed past their end, signs after the
# digits, a one-character field, a key typed wrong on an empty screen, the
# cancel keys at the menu and a terminal smaller than the screen.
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

step="a second program works beside the first"
# The file is shared: the second one starts to its menu and ends cleanly
# while the first stands at its own.
start_program stock second
PANE=second end_program

step="an unknown terminal's complaint stays on the terminal"
# The screen library's own complaint reaches the terminal as well (in a
# directory of its own, where no data file is): the log takes standard
# error only once the screen has started.
mkdir "$work/badterm"
tm new-session -d -x 80 -y 25 -s badterm \
  "cd '$work/badterm' && TERM=no-such-terminal '$work/stock'; echo \$? >'$work/status.badterm'; exec sleep 600"
[ "$(wait_status badterm)" != 0 ] || fail "an unknown terminal ended with status 0"
PANE=badterm wait_row 1 "Error opening terminal: no-such-terminal."
[ -z "$(ls -A "$work/badterm")" ] || fail "an unknown terminal left $(ls -A "$work/badterm")"
tm kill-session -t badterm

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

step="what Enter keeps and the help text: neither cut by the other"
choose c
type_at $R_CODE $C A100
wait_row $MESSAGE_ROW "Enter keeps 125.50. The unit price, with two decimals."
key_at $R_PRICE $C Enter
# Both do not fit on one row: what Enter keeps stands on the menu row while
# the field is typed, and the menu comes back when it is left. A help text
# longer than the row is cut at the screen's edge.
wait_row $MENU_ROW "Enter keeps -12."
wait_row $MESSAGE_ROW "The quantity on hand; negative when more was sold"
[ "$(row $MESSAGE_ROW | wc -c)" -le 81 ] || fail "the help text runs past the message row"
[ -z "$(row 25 | tr -d ' ')" ] || fail "the help text wrote into row 25: '$(row 25)'"
key_at $R_QTY $C F10
wait_row $MESSAGE_ROW "Cancelled: nothing was written."
wait_row $MENU_ROW "A Add C Change D Delete"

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
# A long value typed past the end is quoted shortened, its quote closed.
type_at $R_NOTE $C "$(printf 'n%.0s' {1..41})"
wait_row $MESSAGE_ROW 'Too long: at most 40 characters in this field. You typed "nnnnnnnnnnnnnnnn...".'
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
step="layout guard: a key of another width"
# A key made longer finds no control record under its own key, and must
# not be taken for a file without one; a key made shorter makes a shorter
# record. All three programs refuse the file as of another layout.
for width in 4 8; do
  step="layout guard: the maintenance program with a key of $width"
  sed "s/^   Item code    @XXXXXX@/   Item code    @X($width)@/" \
    "$QM_TESTS/cobol/inventory.txt" >"$work/inventory-key.txt"
  grep -qF "@X($width)@" "$work/inventory-key.txt" || fail "the changed template lacks its key of $width"
  generate "$work/inventory-key.txt" "$(skeleton RMCBL-I.QVX)" stock-key
  tm kill-session -t qm 2>/dev/null || true
  refused_at_start stock-key stock.dat "The data file stock.dat was written by a program" \
    "with another record layout. Nothing was changed."
  cp "$work/stock.dat" "$work/stock.before-key"
  for program in CSV-IN CSV-OUT; do
    step="layout guard: $program with a key of $width"
    generate "$work/inventory-key.txt" "$(skeleton $program.QVX)" stock-key-csv
    status=0
    (cd "$work" && echo INV-CODE,INV-PRICE,INV-QTY,INV-AMOUNT,INV-BUDGET,INV-NOTE,INV-UNIT,INV-BALANCE,INV-RATE |
      ./stock-key-csv >/dev/null 2>"$work/key.err") || status=$?
    [ "$status" != 0 ] || fail "it took the file with exit status 0"
    grep -q "^The data file stock.dat was written by a program with another record layout" "$work/key.err" ||
      fail "it said: $(cat "$work/key.err")"
    cmp -s "$work/stock.dat" "$work/stock.before-key" || fail "the refused data file changed"
  done
done
rm -f "$work/stock.before-key"
step="a log that cannot be written is refused before anything is read"
cp "$work/stock.dat" "$work/stock.before-log"
mkdir "$work/stock.dat.log"
tm kill-session -t qm 2>/dev/null || true
start_program stock
# On the screen: standard error is the terminal under it, and what is
# written there while the screen is up goes with the screen.
wait_row 3 "The log file stock.dat.log cannot be written: Is a directory."
expect_row 4 "Nothing was changed."
wait_row 6 "Press Enter to end."
keys Enter
[ "$(wait_status qm)" != 0 ] || fail "the program without its log ended with status 0"
cmp -s "$work/stock.dat" "$work/stock.before-log" || fail "the data file changed"
tm kill-session -t qm
rmdir "$work/stock.dat.log"

step="a new file's long directory is named whole"
# Three rows of it: the question moves down to row 7.
long=$work/$(printf 'a-directory-of-forty-characters-or-so-%02d/' 1 2 3 4 5)
mkdir -p "$long"
long=$(cd "$long" && pwd)
((${#long} > 158 && ${#long} <= 237)) || fail "the directory is ${#long} characters long, not three rows"
tm new-session -d -x 80 -y 25 -s long "cd '$long' && '$work/stock'; exec sleep 600"
PANE=long wait_row 7 "Create it there? Type Y or N, then Enter:"
PANE=long wait_cursor 7 43
shown="$(PANE=long row 4)$(PANE=long row 5)$(PANE=long row 6)"
[ "${shown%"${shown##*[! ]}"}" = "$long" ] || fail "the question named '$shown' for $long"
PANE=long text N
PANE=long keys Enter
[ ! -e "$long/stock.dat" ] || fail "N created the data file"
tm kill-session -t long

echo "ok: the maintenance program keeps every value right"

# ---------------------------------------------------------------------------
# Fields at their edges (tests/cobol/edges.txt): what is typed is stored
# exactly, or refused with its reason; never cut at the field's end.
generate "$QM_TESTS/cobol/edges.txt" "$(skeleton RMCBL-I.QVX)" edges
E_NUMBER=2 E_SHARE=3 E_FLAG=7 E_WORD=8 E_NET=9 E_DEBIT=10

# underlined ROW: the first underlined column of the row and the text that
# stands underlined from there, as "17:ab    " (from tmux's copy of the row
# with its attributes).
underlined() {
  tm capture-pane -p -e -t "${PANE:-qm}" | sed -n "$1p" | python3 -c '
import re, sys
row, col, under, first, run = sys.stdin.read().rstrip("\n"), 0, False, 0, ""
for part in re.split(r"(\x1b\[[0-9;]*m)", row):
    if part.startswith("\x1b["):
        for code in (part[2:-1] or "0").split(";"):
            under = True if code == "4" else False if code in ("0", "24") else under
        continue
    for ch in part:
        col += 1
        if under and (not run or first + len(run) == col):
            first = first or col
            run += ch
print(f"{first}:{run}")'
}
expect_underlined() {
  [ "$(underlined "$1")" = "$2" ] || fail "row $1: expected '$2' underlined, found '$(underlined "$1")'"
}

step="a terminal smaller than the screen is refused before the file is opened"
tm new-session -d -x 60 -y 20 -s small \
  "cd '$work' && ./edges 2>stderr.small; echo \$? >status.small; exec sleep 600"
PANE=small wait_row 4 "program needs 80"
PANE=small expect_row 1 "The terminal has"
PANE=small expect_row 2 "60 columns and"
PANE=small expect_row 3 "20 rows; this"
PANE=small expect_row 5 "columns and 24"
PANE=small expect_row 6 "rows."
PANE=small keys Enter
[ "$(wait_status small)" = 1 ] || fail "the refusal did not end with status 1"
[ -z "$(ls "$work" | grep '^edges\.dat')" ] || fail "the small terminal left $(ls "$work")"
tm kill-session -t small

tm kill-session -t qm 2>/dev/null || true
start_program edges
create_data_file
wait_cursor $MENU_ROW 79

step="typing past the end, and values typed as the picture shows them"
# ROW|TYPED|the refusal, or - for a value that is taken|what arrived, where
# a key typed into the full input area was dropped. A refusal quotes what
# arrived, shortened to fit the message row.
choose a
# ROW:COLUMN for a field outside column 17: the text drawn short at column
# 72 is shown over 9 columns, to column 80, and takes 8 characters, so that
# its input area stays on the screen.
while IFS='|' read -r r value message arrived; do
  c=$C
  [[ $r == *:* ]] && c=${r#*:} r=${r%:*}
  type_at "$r" $c "$value"
  [ "$message" = - ] && continue
  # The quote shortened with "..." to the 79 columns of the message
  # row, or left out where the reason leaves no room: never cut open.
  typed=${arrived:-$value} room=$((79 - ${#message} - 14)) quoted=$message
  ((${#typed} > room && room >= 4)) && typed="${typed:0:room-3}..."
  ((${#typed} <= room)) && quoted="$message You typed \"$typed\"."
  wait_row $MESSAGE_ROW "$quoted"
  wait_cursor "$r" $c
done <<'CASES'
2|123456|Too many digits: at most 5 before the decimal point.
2|abc|Digits only in this field.
2|-1|No sign in this field: it takes no negative values.
2|+1|No sign in this field: type the number without its +.
2|1.5|No decimals in this field: type a whole number.
2|1-|No sign in this field: it takes no negative values.
2|12345|-
3|0.05|Too long: this field takes 3 characters; type 0.05 as .05.
3|0.055|Too long: this field takes 3 characters; type 0.05 as .05.|0.05
3|1.5|No digits before the decimal point in this field.
3|.055|Too many decimals: at most 2 after the decimal point.
3|.05|-
4|-10000|Too many digits: at most 4 before the decimal point.
4|10-|Type the sign first: -10
4|5 CR|Type the sign first: -5
4|-1000|-
5|0.2005|Too many decimals: at most 3 after the decimal point.
5|0.200|-
6|22.211|Too many decimals: at most 1 after the decimal point.|22.21
6|x|Digits only in this field, with a decimal point.
6|22.2|-
7|xy|-
8|abcdef|Too long: at most 5 characters in this field.
8|abcdefghij|Too long: at most 5 characters in this field.|abcdef
8|Mü|Character 2 is not ASCII: type letters without accents.
8|abcde|-
9|-5-|Digits only in this field, with a sign and a decimal point.
9|5-|-
10|12.50DB|-
11:72|abcdefghi|Too long: at most 8 characters in this field.
11:72|abcdefgh|-
CASES
wait_row $MESSAGE_ROW "Edge added."
expect_field $E_SHARE $C 3 ".05"
expect_field $E_NET $C 10 "     5.00-"
expect_field $E_DEBIT $C 9 "0012.50DB"
# 99999, V99, S9999 (the sign over its last digit: p is -0), 9V999, 99V9,
# X, XXXXX, ZZ,ZZ9.99-, 9999.99DB, X(10).
want="12345""05""100p""0200""222""x""abcde""     5.00-""0012.50DB""abcdefgh  "
stored=$(records "$work/edges.dat")
[ "$stored" = "$want" ] || fail "the record is stored as '$stored', expected '$want'"

step="look-up and change refuse a value typed past the end"
choose l
type_at $E_NUMBER $C 123456
wait_row $MESSAGE_ROW "Too many digits: at most 5 before the decimal point."
key_at $E_NUMBER $C F10
wait_row $MESSAGE_ROW "Cancelled"
choose c
type_at $E_NUMBER $C 12345
type_at $E_SHARE $C 0.5
type_at 4 $C ""
type_at 5 $C ""
type_at 6 $C ""
# A one-character field takes one character and beeps at the next one;
# Backspace types it again. Its one column is underlined while it waits.
wait_cursor $E_FLAG $C
expect_underlined $E_FLAG "$C: "
text y
wait_cursor $E_FLAG $((C + 1))
text z; sleep 0.2; keys BSpace
wait_cursor $E_FLAG $C
[ "$(field $E_FLAG $C 2)" = "" ] || fail "Backspace left '$(field $E_FLAG $C 2)' in the one-character field"
text wv
wait_cursor $E_FLAG $((C + 1))
[ "$(field $E_FLAG $C 2)" = w ] || fail "the one-character field took '$(field $E_FLAG $C 2)' for wv"
keys F10
wait_row $MESSAGE_ROW "Cancelled: nothing was written."
[ "$(records "$work/edges.dat")" = "$want" ] || fail "a cancelled change changed the record: $(records "$work/edges.dat")"

step="a field shows its width underlined while it is typed in"
# The runtime underlines the whole input area: the field and the column
# after it, where a key makes the value too long.
choose c
type_at $E_NUMBER $C 12345
for r in $E_SHARE 4 5 6 $E_FLAG; do type_at $r $C ""; done
wait_cursor $E_WORD $C
expect_underlined $E_WORD "$C:      "
text ab
wait_cursor $E_WORD $((C + 2))
expect_underlined $E_WORD "$C:ab    "
keys F10
wait_row $MESSAGE_ROW "Cancelled: nothing was written."
expect_underlined $E_WORD "$C:abcde"

step="the cancel keys at the menu do not end the program"
for key in F10 Escape; do
  keys "$key"
  wait_row $MESSAGE_ROW "To end the program, type E."
  [ ! -s "$work/status.qm" ] || fail "$key at the menu ended the program"
  keys Enter
  wait_row $MESSAGE_ROW "Type A, C, D, L, F, N, P, Z or E."
done
end_program
echo "ok: a value typed at a field's edge is stored exactly or refused"
