#!/usr/bin/env bash
# The export and import programs of the CSV skeletons (CSV-OUT.QVX and
# CSV-IN.QVX as the build assembles them), generated from a stock template with every kind of
# picture (tests/fixtures-cobol/stock.txt) and run on standard input and
# output: values checked as the maintenance program checks typed ones,
# refused lines with their numbers, the header check, the round trip, and
# the guards (layout record, lock file, missing data file). What is stored
# is read back through the export program and, independently of it, with
# Berkeley DB's dump tool (tests/cobol/read_records.py).
#
#   csv_test.sh QUELLMARK SOURCE_DIR
#
# Exit status 0: passed; 77: skipped (no cobc, or no db5.3_dump/db_dump);
# anything else: failed. KEEP=1 keeps the work directory for a look.
set -euo pipefail
export LC_ALL=C
QUELLMARK=$(realpath "$1")
SOURCE=$(realpath "$2")
# The shipped skeletons as the build assembles them, beside the binary.
SKELETONS=$(dirname "$QUELLMARK")
command -v cobc >/dev/null || { echo "cobc (GnuCOBOL) is not installed"; exit 77; }
command -v db5.3_dump >/dev/null || command -v db_dump >/dev/null ||
  { echo "no db5.3_dump or db_dump to read the data files with"; exit 77; }

work=$(mktemp -d)
trap 'umount -l "$work/small" 2>/dev/null || true; [ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT
step="setting up"
fail() { echo "FAIL ($step): $*"; exit 1; }

# generate TEMPLATE SKELETON EXECUTABLE: the program Quellmark writes from the
# template with the skeleton, compiled without a word from the compiler.
generate() {
  local scratch
  scratch=$(mktemp -d -p "$work")
  cp "$1" "$scratch/template.txt"
  cp "$2" "$scratch/RMCBL-I.QVX"
  (cd "$scratch" && printf 'template.txt\nPROGRAM\n' | "$QUELLMARK" >/dev/null) ||
    fail "quellmark failed on $1 with $2"
  "$SOURCE/data/cobc-compile" "$scratch/PROGRAM.CBL" "$work/$3" >"$scratch/cobc.out" 2>&1 ||
    { cat "$scratch/cobc.out"; fail "the program from $2 does not compile"; }
  [ ! -s "$scratch/cobc.out" ] || { cat "$scratch/cobc.out"; fail "the compiler warned on $2"; }
}

TEMPLATE=$SOURCE/tests/fixtures-cobol/stock.txt
step="generating"
generate "$TEMPLATE" "$SKELETONS/CSV-IN.QVX" import
generate "$TEMPLATE" "$SKELETONS/CSV-OUT.QVX" export

HEADER="INV-CODE,INV-PRICE,INV-QTY,INV-AMOUNT,INV-BUDGET,INV-BALANCE,INV-RATE,INV-NOTE,INV-UNIT,INV-REMARK"
NAMES=(${HEADER//,/ })

# Each test runs the programs in a directory of its own (DIR), where the data
# file is stock.dat. import DIR < CSV and export_csv DIR > CSV leave the exit
# status in $status and standard error in DIR/import.err or DIR/export.err;
# expect_err DIR/PROGRAM.err LINE checks for a whole line there.
fresh() { rm -rf "$work/$1"; mkdir "$work/$1"; }
import() { status=0; (cd "$work/$1" && "$work/import" 2>import.err) || status=$?; }
export_csv() { status=0; (cd "$work/$1" && "$work/export" 2>export.err) || status=$?; }
records() { python3 "$SOURCE/tests/cobol/read_records.py" "$work/$1/stock.dat" "${@:2}"; }
expect_err() {
  grep -qxF -- "$2" "$work/$1" || { cat "$work/$1"; fail "$1 lacks the line '$2'"; }
}

# refused_by_both NAME WHAT MESSAGE: the export and the import both refuse
# the data file of NAME with the message, exit 1, and the export writes
# nothing.
refused_by_both() {
  export_csv "$1" >"$work/$1/out.csv"
  [ "$status" = 1 ] || fail "the export of $2 gave status $status"
  expect_err "$1/export.err" "$3"
  [ ! -s "$work/$1/out.csv" ] || fail "the export of $2 wrote something"
  import "$1" <"$work/round.csv"
  [ "$status" = 1 ] || fail "the import into $2 gave status $status"
  expect_err "$1/import.err" "$3"
}

# ---------------------------------------------------------------------------
step="values: what is typed, what is exported, what is refused"
# One row per case: the column, the value as it stands in the CSV, and the
# value the export gives back, or ! and a part of the reason for the refusal.
# The other columns of the row take the defaults below.
DEFAULTS=(KEY 1 2 3 4 5 6 note kg rem)
EXPORTED=(KEY 1.00 2 3.00 4 5 6.00 note kg rem)
CASES=(
  "INV-PRICE|125.50|125.50"
  "INV-PRICE|125.5|125.50"
  "INV-PRICE|007|7.00"
  "INV-PRICE|99999.99|99999.99"
  "INV-PRICE|1.230|1.23"
  "INV-PRICE||0.00"
  "INV-PRICE| 42 |42.00"
  "INV-PRICE|100000|!Too many digits: at most 5 before the decimal point."
  "INV-PRICE|1.234|!Too many decimals: at most 2 after the decimal point."
  "INV-PRICE|-1|!No sign in this field"
  "INV-PRICE|12x|!Digits only in this field"
  "INV-PRICE|\"1,250\"|!Digits only in this field"
  "INV-PRICE|1e3|!Digits only in this field"
  "INV-PRICE|.|!Digits only in this field"
  "INV-QTY|-|!Digits only in this field"
  "INV-QTY|-12|-12"
  "INV-QTY|+7|7"
  "INV-QTY|-99999|-99999"
  "INV-QTY|1.0|1"
  "INV-QTY|1.5|!No decimals in this field"
  "INV-QTY|12-|!Type the sign first: -12"
  "INV-AMOUNT|\"1,250.00\"|1250.00"
  "INV-AMOUNT|1250|1250.00"
  "INV-AMOUNT|\"99,999.99\"|99999.99"
  "INV-AMOUNT|0.05|0.05"
  "INV-AMOUNT|\"12,50\"|!Commas go between groups of three digits."
  "INV-AMOUNT|\"1,25,000\"|!Commas go between groups of three digits."
  "INV-AMOUNT|-5|!No sign in this field"
  "INV-BUDGET|2500|2500"
  "INV-BUDGET|\"\$2,500\"|2500"
  "INV-BUDGET|0|0"
  "INV-BUDGET|123456|!Too many digits: at most 5 before the decimal point."
  "INV-BALANCE|-12|-12"
  "INV-BALANCE|9999|9999"
  "INV-BALANCE|12.5|!No decimals in this field"
  "INV-RATE|-0.5|-0.50"
  "INV-RATE|-999.99|-999.99"
  "INV-RATE|1000|!Too many digits: at most 3 before the decimal point."
  "INV-NOTE|abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMN|abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMN"
  "INV-NOTE|abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNO|!Too long: at most 40 characters in this field, not 41."
  "INV-NOTE|  two leading|  two leading"
  "INV-NOTE|trailing   |trailing"
  "INV-NOTE||"
  "INV-NOTE|\"a, b and \"\"c\"\"\"|\"a, b and \"\"c\"\"\""
  "INV-NOTE|12\"34|!a quotation mark in a value that does not begin with one."
  "INV-NOTE|\"closed\"x|!characters after the closing quotation mark."
  "INV-UNIT|k g|k g"
  "INV-UNIT|k9|!Letters and blanks only in this field."
  "INV-UNIT|kgs|kgs"
  "INV-UNIT|kilo|!Too long: at most 3 characters in this field, not 4."
  "INV-REMARK|\"12,345,678,\"|\"12,345,678,\""
  "INV-CODE||!A key may not be empty."
  "INV-CODE|\"   \"|!A key may not be empty."
  "INV-CODE|ABCDEFG|!Too long: at most 6 characters in this field, not 7."
  # What the screen cannot show is refused, never dropped or stored.
  $'INV-NOTE|"a\rb"|!character 2 is a carriage return; the screen cannot show it.'
  $'INV-NOTE|a\rb|!character 2 is a carriage return; the screen cannot show it.'
  $'INV-NOTE|tab\there|!character 4 is a tab; the screen cannot show it.'
  $'INV-NOTE|bell\a|!character 5 is a control character; the screen cannot show it.'
  $'INV-NOTE|del\x7f|!character 4 is a control character; the screen cannot show it.'
  $'INV-NOTE|\r|!character 1 is a carriage return; the screen cannot show it.'
  "INV-NOTE|Müller|!character 2 (ü) is not ASCII; the screen cannot show it."
  "INV-NOTE|$(printf 'a%.0s' {1..39})é|!character 40 (é) is not ASCII; the screen cannot show it."
  "INV-UNIT|€|!character 1 (€) is not ASCII; the screen cannot show it."
  $'INV-PRICE|1\r2|!character 2 is a carriage return; the screen cannot show it.'
  $'INV-CODE|K\tY|!character 2 is a tab; the screen cannot show it.'
)
column_of() {
  local i
  for i in "${!NAMES[@]}"; do [ "${NAMES[$i]}" = "$1" ] && { echo "$i"; return; }; done
  fail "no column $1"
}
join_row() { local IFS=,; echo "$*"; }
fresh values
{
  echo "$HEADER"
  n=0
  for c in "${CASES[@]}"; do
    IFS='|' read -r name value _ <<<"$c"
    row=("${DEFAULTS[@]}")
    row[0]=$(printf 'C%03d' "$n")
    row[$(column_of "$name")]=$value
    join_row "${row[@]}"
    n=$((n + 1))
  done
} >"$work/values/in.csv"
import values <"$work/values/in.csv"
[ "$status" = 1 ] || fail "the import of refused values ended with status $status"
export_csv values >"$work/values/out.csv"
[ "$status" = 0 ] || { cat "$work/values/import.err"; fail "the export ended with status $status"; }
[ "$(head -1 "$work/values/out.csv")" = "$HEADER" ] || fail "the export's header is $(head -1 "$work/values/out.csv")"
n=0
for c in "${CASES[@]}"; do
  IFS='|' read -r name value expected <<<"$c"
  key=$(printf 'C%03d' "$n")
  line=$((n + 2))
  col=$(column_of "$name")
  if [ "${expected:0:1}" = "!" ]; then
    reason=${expected:1}
    grep -F -- "line $line: " "$work/values/import.err" | grep -qF -- "$reason" ||
      { cat "$work/values/import.err"; fail "$name '$value' (line $line): no refusal with '$reason'"; }
    # A value that is refused for its field names the column and the field.
    case $reason in
      *quotation*) ;;
      *) grep -qF -- "line $line: column $((col + 1)) ($name): " "$work/values/import.err" ||
           fail "$name '$value' (line $line): the refusal does not name column $((col + 1)) ($name)" ;;
    esac
    ! grep -q "^$key," "$work/values/out.csv" || fail "$name '$value' was added"
  else
    row=("${EXPORTED[@]}")
    row[0]=$key
    row[$col]=$expected
    want=$(join_row "${row[@]}")
    got=$(grep "^$key," "$work/values/out.csv" || true)
    [ "$got" = "$want" ] || fail "$name '$value': exported as '$got', expected '$want'"
    ! grep -qF -- "line $line: " "$work/values/import.err" || fail "$name '$value' (line $line) was refused"
  fi
  n=$((n + 1))
done
refused=$(grep -c '^line ' "$work/values/import.err")
added=$(($(wc -l <"$work/values/out.csv") - 1))
[ $((refused + added)) = ${#CASES[@]} ] || fail "$added added and $refused refused of ${#CASES[@]} lines"
expect_err values/import.err "stock.dat: $added added, $refused refused."

step="values: what the data file holds, read with Berkeley DB's dump tool"
# The stored form of one row of the table, field by field: the key, 99999V99,
# S9(5) (the sign over the last digit), ZZ,ZZ9.99, $$$,$$9, 9999CR, S999V99,
# X(40), AAA, X(12).
# The fields start at 0, 6, 13, 18, 27, 34, 40, 45, 85 and 88.
key_of() {
  local i
  for i in "${!CASES[@]}"; do [ "${CASES[$i]%|*}" = "$1" ] && { printf 'C%03d' "$i"; return; }; done
  fail "no case $1"
}
stored=$(records values | grep "^$(key_of 'INV-QTY|-12')")
want=$(printf '%s%s%s%s%s%s%s%-40s%-3s%-12s' "$(key_of 'INV-QTY|-12')  " 0000100 0001r \
  "     3.00" "     \$4" "0005  " 00600 note kg rem)
[ "$stored" = "$want" ] || fail "the record with -12 in S9(5) is stored as '$stored', expected '$want'"
stored=$(records values | grep "^$(key_of 'INV-AMOUNT|"1,250.00"')")
[ "${stored:18:9}" = " 1,250.00" ] || fail "1,250.00 in ZZ,ZZ9.99 is stored as '${stored:18:9}'"
stored=$(records values | grep "^$(key_of 'INV-BALANCE|-12')")
[ "${stored:34:6}" = "0012CR" ] || fail "-12 in 9999CR is stored as '${stored:34:6}'"
stored=$(records values | grep "^$(key_of 'INV-RATE|-0.5')")
[ "${stored:40:5}" = "0005p" ] || fail "-0.5 in S999V99 is stored as '${stored:40:5}'"
stored=$(records values | grep "^$(key_of 'INV-BUDGET|"$2,500"')")
[ "${stored:27:7}" = " \$2,500" ] || fail "2500 in \$\$\$,\$\$9 is stored as '${stored:27:7}'"
[ "$(records values | wc -l)" = "$added" ] || fail "the file holds $(records values | wc -l) records, the export gave $added"
[ "$(records values --layout | head -1 | cut -c7-14)" = QMLAYOUT ] || fail "no control record first in the file"

# ---------------------------------------------------------------------------
step="round trip"
# Quotation marks, commas, the longest texts and the extreme numbers: imported
# into an empty file and exported, the same text.
long40='a "quoted" text, of forty characters....'
[ ${#long40} = 40 ] || fail "the test's text is ${#long40} characters long"
quoted40=\"${long40//\"/\"\"}\"
cat >"$work/round.csv" <<EOF
$HEADER
A1,0.00,0,0.00,0,0,0.00,,,
A2,99999.99,-99999,99999.99,99999,-9999,-999.99,$quoted40,ABC,"""12345678""9"
A3,0.01,99999,0.01,1,9999,999.99,"semi;colon, comma",a b,",,,,,,,,,,,,"
B,12.30,-1,1000.00,10000,1,-0.01,   leading blanks,xyz,"x""y"
Z9z9Z9,1.00,1,1.00,1,1,1.00,"ends with a comma,",Q,
EOF
fresh round
import round <"$work/round.csv"
[ "$status" = 0 ] || { cat "$work/round/import.err"; fail "the import ended with status $status"; }
expect_err round/import.err "The data file stock.dat does not exist: it is created in $work/round."
expect_err round/import.err "stock.dat: 5 added, 0 refused."
export_csv round >"$work/round/out.csv"
[ "$status" = 0 ] || { cat "$work/round/import.err"; fail "the export ended with status $status"; }
cmp -s "$work/round.csv" "$work/round/out.csv" ||
  { diff "$work/round.csv" "$work/round/out.csv"; fail "the export differs from what was imported"; }
stored=$(records round | grep '^A2')
[ "${stored:45:40}" = "$long40" ] || fail "the forty-character text is stored as '${stored:45:40}'"

step="round trip: CR LF line ends"
fresh round-crlf
sed 's/$/\r/' "$work/round.csv" >"$work/round-crlf.csv"
import round-crlf <"$work/round-crlf.csv"
[ "$status" = 0 ] || { cat "$work/round-crlf/import.err"; fail "the import ended with status $status"; }
export_csv round-crlf >"$work/round-crlf/out.csv"
cmp -s "$work/round.csv" "$work/round-crlf/out.csv" ||
  { diff "$work/round.csv" "$work/round-crlf/out.csv"; fail "the export differs from what was imported"; }

step="round trip: a spreadsheet's CSV comes back in the normal form"
# A byte order mark, every value quoted, CR LF line ends and none after the
# last line: the export gives back the normal form (quotation marks only
# where a value needs them, LF line ends).
fresh round-sheet
python3 - "$work/round.csv" >"$work/round-sheet.csv" <<'PY'
import csv, sys
rows = list(csv.reader(open(sys.argv[1], newline="")))
out = "\r\n".join(",".join('"' + v.replace('"', '""') + '"' for v in r) for r in rows)
sys.stdout.buffer.write(b"\xef\xbb\xbf" + out.encode())
PY
import round-sheet <"$work/round-sheet.csv"
[ "$status" = 0 ] || { cat "$work/round-sheet/import.err"; fail "the import ended with status $status"; }
export_csv round-sheet >"$work/round-sheet/out.csv"
cmp -s "$work/round.csv" "$work/round-sheet/out.csv" ||
  { diff "$work/round.csv" "$work/round-sheet/out.csv"; fail "the export differs from the normal form"; }

step="the export of an export is the same"
import round <"$work/round/out.csv"
[ "$status" = 1 ] || fail "importing the same keys again ended with status $status"
[ "$(grep -c 'Item already on file (duplicate key) (file status 22)' "$work/round/import.err")" = 5 ] ||
  { cat "$work/round/import.err"; fail "the keys already on file were not all refused"; }
export_csv round >"$work/round/again.csv"
cmp -s "$work/round.csv" "$work/round/again.csv" || fail "refused lines changed the file"

# ---------------------------------------------------------------------------
step="refused lines and their numbers"
long=$(printf 'L,1,1,1,1,1,1,%08000d,kg,x' 0)
cat >"$work/refused.csv" <<EOF
$HEADER
R1,1,1,1,1,1,1,ok,kg,x

R2,1,1,1,1,1,1,"over
two lines",kg,x
R3,1,1,1
R4,1,1,1,1,1,1,note,kg,x,extra
R5,1,1,1,1,1,1,note,kg,x
R5,2,2,2,2,2,2,again,kg,x
$long
R6,1,1,1,1,1,1,"a ""fine"" note",kg,x
R7,1,1,1,1,1,1,note,kg,x,
R8,1,1,1,1,1,1,"not closed,kg,x
R9,1,1,1,1,1,1,note,kg,x
EOF
fresh refused
import refused <"$work/refused.csv"
[ "$status" = 1 ] || fail "the import ended with status $status"
expect_err refused/import.err "line 4: column 8 (INV-NOTE): character 5 is a line end; the screen cannot show it."
expect_err refused/import.err "line 6: 4 values, expected 10."
expect_err refused/import.err "line 7: 11 values, expected 10."
expect_err refused/import.err "line 9: Item already on file (duplicate key) (file status 22)."
expect_err refused/import.err "line 10: the line has 8000 characters or more, more than this program reads."
expect_err refused/import.err "line 12: 11 values, expected 10."
expect_err refused/import.err "line 13: column 8: a quoted value is not closed at the end of the input."
expect_err refused/import.err "stock.dat: 3 added, 7 refused."
[ "$(grep -c '^line ' "$work/refused/import.err")" = 7 ] || { cat "$work/refused/import.err"; fail "other lines were refused"; }
export_csv refused >"$work/refused/out.csv"
[ "$(cut -d, -f1 "$work/refused/out.csv" | grep '^R' | tr '\n' ' ')" = "R1 R5 R6 " ] ||
  fail "the file holds $(cut -d, -f1 "$work/refused/out.csv" | tr '\n' ' ')"
grep -qxF 'R5,1.00,1,1.00,1,1,1.00,note,kg,x' "$work/refused/out.csv" || fail "the first R5 was not kept as it was"
[ "$(records refused | grep -o '^R[0-9]  ' | tr -d ' ' | tr '\n' ' ')" = "R1 R5 R6 " ] ||
  fail "the dump shows $(records refused | cut -c1-6 | tr '\n' ' ')"

# The control record counts the records added (after its layout checksum).
# (The dump's first line is the control record; its key of LOW-VALUES is
# taken off here, so that the count is at 19 and the operation at 28.)
control() { records "$1" --layout | head -1 | tr -d '\0' | cut -c1-28; }
[ "$(control refused | cut -c19-28)" = "000000003 " ] || fail "the control record holds '$(control refused)' after 3 records"

step="an import cut off"
# Killed while it waits for more input, after two records sent to a file
# that held one: the control record still says that an import is in
# flight. The import syncs its records in batches and confirms them at its
# end, so the two may or may not be on file; the one confirmed before is.
# The export refuses the file until the next import has counted it again,
# and that count is what the file holds.
fresh cut
printf '%s\nK0,0,0,0,0,0,0,zero,kg,x\n' "$HEADER" >"$work/cut/first.csv"
import cut <"$work/cut/first.csv"
[ "$status" = 0 ] || { cat "$work/cut/import.err"; fail "the first import gave status $status"; }
mkfifo "$work/cut/fifo"
(cd "$work/cut" && exec "$work/import" <fifo 2>held.err) &
holder=$!
exec 3>"$work/cut/fifo"
printf '%s\nK1,1,1,1,1,1,1,one,kg,x\nK2,2,2,2,2,2,2,two,kg,x\n' "$HEADER" >&3
for _ in $(seq 200); do [ "$(control cut 2>/dev/null | cut -c28)" = I ] && break; sleep 0.05; done
[ "$(control cut | cut -c28)" = I ] || fail "the control record holds '$(control cut)' during the import"
sleep 0.2
kill -9 $holder
wait $holder 2>/dev/null || true
exec 3>&-
on_file=$(records cut | cut -c1-2 | tr '\n' ' ')
case $on_file in
  "K0 " | "K0 K1 " | "K0 K1 K2 ") ;;
  *) fail "after the kill the file holds $on_file" ;;
esac
count=$(records cut | wc -l)
export_csv cut >"$work/cut/out.csv"
[ "$status" = 1 ] || fail "the export of a file with an import cut off gave status $status"
expect_err cut/export.err "The data file stock.dat holds an operation that was cut off: start the maintenance program once to mend it. Nothing was exported."
printf '%s\nK3,3,3,3,3,3,3,three,kg,x\n' "$HEADER" >"$work/cut/in.csv"
import cut <"$work/cut/in.csv"
[ "$status" = 0 ] || { cat "$work/cut/import.err"; fail "the import after the cut gave status $status"; }
expect_err cut/import.err "An import was cut off: $count records are on file. Check its last rows."
expect_err cut/import.err "stock.dat: 1 added, 0 refused."
export_csv cut >"$work/cut/out.csv"
[ "$status" = 0 ] || { cat "$work/cut/export.err"; fail "the export after the mended cut gave status $status"; }
[ "$(cut -d, -f1 "$work/cut/out.csv" | tr '\n' ' ')" = "INV-CODE ${on_file}K3 " ] || fail "the file holds $(cat "$work/cut/out.csv")"
[ "$(control cut | cut -c19-28)" = "$(printf '%09d ' $((count + 1)))" ] || fail "the control record holds '$(control cut)' after the mended cut"

# A load into an empty file writes its records without a sync each; the
# synced control record at its end puts them on disk. Cut off before that
# end, the file is either sound, with what reached the disk, or reported
# as damaged at the next start; never shown as data it does not hold.
fresh bulk
mkfifo "$work/bulk/fifo"
(cd "$work/bulk" && exec "$work/import" <fifo 2>held.err) &
holder=$!
exec 3>"$work/bulk/fifo"
{ echo "$HEADER"; for i in $(seq 1 300); do echo "B$i,1,1,1,1,1,1,bulk,kg,x"; done; } >&3
sleep 0.5
kill -9 $holder
wait $holder 2>/dev/null || true
exec 3>&-
printf '%s\n' "$HEADER" >"$work/bulk/in.csv"
import bulk <"$work/bulk/in.csv"
if [ "$status" = 0 ]; then
  grep -q '^An import was cut off: [0-9]* records are on file' "$work/bulk/import.err" ||
    { cat "$work/bulk/import.err"; fail "the cut load was not reported"; }
else
  expect_err bulk/import.err "The data file stock.dat is damaged. Nothing was changed."
fi
# ---------------------------------------------------------------------------
step="a row of one value"
# One value is one value, not "1 values".
fresh one-value
printf '%s\nR1\n' "$HEADER" >"$work/one-value/in.csv"
import one-value <"$work/one-value/in.csv"
[ "$status" = 1 ] || fail "a row of one value gave status $status"
expect_err one-value/import.err "line 2: 1 value, expected 10."

step="a header that differs"
header_case() {  # NAME HEADER-LINE EXPECTED-MESSAGE...
  local name=$1 header=$2
  shift 2
  fresh "$name"
  printf '%s\nH1,1,1,1,1,1,1,note,kg,x\n' "$header" >"$work/$name/in.csv"
  import "$name" <"$work/$name/in.csv"
  [ "$status" = 1 ] || fail "the header '$header' gave status $status"
  local m
  for m in "$@"; do expect_err "$name/import.err" "$m"; done
  expect_err "$name/import.err" "The first line must be: $HEADER. Nothing was added."
  # Nothing was added, so nothing is left behind: no data file, no lock file.
  [ -z "$(ls -A "$work/$name" | grep -v '^in.csv$\|^import.err$')" ] ||
    fail "the header '$header' left $(ls "$work/$name")"
}
header_case renamed "${HEADER/INV-QTY/QTY}" "The header line: column 3 is QTY, expected INV-QTY."
header_case case-differs "${HEADER/INV-UNIT/inv-unit}" "The header line: column 9 is inv-unit, expected INV-UNIT."
header_case short "${HEADER%,INV-REMARK}" "The header line has 9 columns, expected 10."
header_case longer "$HEADER,EXTRA" "The header line has 11 columns, expected 10."
header_case swapped "INV-PRICE,INV-CODE,${HEADER#INV-CODE,INV-PRICE,}" \
  "The header line: column 1 is INV-PRICE, expected INV-CODE." \
  "The header line: column 2 is INV-CODE, expected INV-PRICE."
header_case semicolons "${HEADER//,/;}" \
  "The header line has 1 column, expected 10." \
  "The values are separated by commas; this line holds semicolons."
# Blanks around a name, quotation marks and a CR LF line end do not count.
fresh header-blanks
printf ' INV-CODE ,"INV-PRICE",%s\r\nH1,1,1,1,1,1,1,note,kg,x\r\n' "${HEADER#INV-CODE,INV-PRICE,}" \
  >"$work/header-blanks/in.csv"
import header-blanks <"$work/header-blanks/in.csv"
[ "$status" = 0 ] || { cat "$work/header-blanks/import.err"; fail "a header with blanks and quotation marks was refused"; }
fresh empty
import empty </dev/null
[ "$status" = 1 ] || fail "an empty input gave status $status"
expect_err empty/import.err "The input is empty: its first line must be $HEADER"

# ---------------------------------------------------------------------------
step="a missing data file"
fresh missing
export_csv missing >"$work/missing/out.csv"
[ "$status" = 1 ] || fail "the export of a missing file gave status $status"
expect_err missing/export.err "The data file stock.dat does not exist (file status 35)."
[ ! -s "$work/missing/out.csv" ] || fail "the export of a missing file wrote $(cat "$work/missing/out.csv")"
[ ! -e "$work/missing/stock.dat" ] || fail "the export created the data file"

step="a new data file in a long directory, named whole"
deep=deep/$(printf 'a-directory-of-forty-characters-or-so-%02d/' 1 2 3 4 5 6)
fresh deep
mkdir -p "$work/$deep"
import "$deep" <<<"$HEADER"
[ "$status" = 0 ] || fail "the import into a new file gave status $status"
expect_err "$deep/import.err" "The data file stock.dat does not exist: it is created in $(cd "$work/$deep" && pwd)."

step="a new data file on a disk without the room the program keeps"
# The file is made, but its control record is refused: nothing may be left
# that every program would then call damaged.
fresh small
if mount -t tmpfs -o size=512k tmpfs "$work/small" 2>/dev/null; then
  import small <<<"$HEADER"
  [ "$status" = 1 ] || fail "an import onto a full disk gave status $status"
  grep -q "file status 34" "$work/small/import.err" || fail "the import said: $(cat "$work/small/import.err")"
  [ ! -e "$work/small/stock.dat" ] || fail "a data file without its control record was left"
  umount "$work/small"
else
  echo "(no tmpfs: the full disk at creation not tried)"
fi

step="a data file shared with another program"
# An import that has read its header line (and made the file) and waits
# for its rows does not hold the file: an export and another import run
# meanwhile, and the waiting import adds its rows after them.
fresh held
mkfifo "$work/held/fifo"
(cd "$work/held" && exec "$work/import" <fifo 2>held.err) &
holder=$!
exec 3>"$work/held/fifo"
echo "$HEADER" >&3
for _ in $(seq 200); do grep -q "it is created" "$work/held/held.err" 2>/dev/null && break; sleep 0.05; done
grep -q "it is created" "$work/held/held.err" || fail "the holding import did not start"
export_csv held >"$work/held/out.csv"
[ "$status" = 0 ] || fail "the export beside a waiting import gave status $status: $(cat "$work/held/export.err")"
[ "$(cat "$work/held/out.csv")" = "$HEADER" ] || fail "the export beside a waiting import wrote $(cat "$work/held/out.csv")"
head -n 3 "$work/round.csv" | import held
[ "$status" = 0 ] || fail "the import beside a waiting import gave status $status: $(cat "$work/held/import.err")"
tail -n +4 "$work/round.csv" >&3
exec 3>&-
wait $holder || fail "the waiting import failed: $(cat "$work/held/held.err")"
grep -q "^stock.dat: [1-9][0-9]* added, 0 refused.$" "$work/held/held.err" ||
  fail "the waiting import said: $(cat "$work/held/held.err")"
export_csv held >"$work/held/out.csv"
[ "$status" = 0 ] || fail "the export after both imports gave status $status"
cmp -s "$work/round.csv" "$work/held/out.csv" ||
  { diff "$work/round.csv" "$work/held/out.csv"; fail "the two imports' rows are not all on file"; }

step="a data file of another layout"
# The same fields, but the unit is a text of three characters of any kind.
sed 's/@AAA@/@XXX@/' "$TEMPLATE" >"$work/other-template.txt"
generate "$work/other-template.txt" "$SKELETONS/CSV-IN.QVX" other-import
fresh other
printf '%s\nO1,1,1,1,1,1,1,note,k9,x\n' "$HEADER" | (cd "$work/other" && "$work/other-import" 2>/dev/null)
cp "$work/other/stock.dat" "$work/other-before.dat"
refused_by_both other "another layout" \
  "The data file stock.dat was written by a program with another record layout. Nothing was changed."
cmp -s "$work/other/stock.dat" "$work/other-before.dat" || fail "the import changed a file of another layout"

step="a data file of a longer record or another key"
# A field narrowed, and the key narrowed: the database library refuses the
# open (status 39); that is another layout, not a file to restore.
fresh short
import short <"$work/round.csv"
[ "$status" = 0 ] || fail "the import for the narrowed programs gave status $status"
sed 's/@X(40)@/@X(30)@/' "$TEMPLATE" >"$work/narrow-template.txt"
sed 's/^\(   Item code    \)@XXXXXX@/\1@XXXXX@/' "$TEMPLATE" >"$work/narrow-key-template.txt"
for narrowed in narrow narrow-key; do
  cmp -s "$work/$narrowed-template.txt" "$TEMPLATE" && fail "the $narrowed template is the old one"
  generate "$work/$narrowed-template.txt" "$SKELETONS/CSV-OUT.QVX" $narrowed-export
  status=0
  (cd "$work/short" && "$work/$narrowed-export" >out.csv 2>export.err) || status=$?
  [ "$status" = 1 ] || fail "the $narrowed export gave status $status"
  expect_err short/export.err \
    "The data file stock.dat was written by a program with another record layout. Nothing was changed."
done

step="a data file without a layout record"
# A bare program of the same record layout writes one record, and no layout.
cat >"$work/bare.txt" <<'EOF'
       IDENTIFICATION DIVISION.
       PROGRAM-ID. BARE.
       ENVIRONMENT DIVISION.
       INPUT-OUTPUT SECTION.
       FILE-CONTROL.
           SELECT &A& ASSIGN TO "&C&"
               ORGANIZATION IS INDEXED
               ACCESS MODE IS DYNAMIC
               RECORD KEY IS QM-RECORD-KEY.
       DATA DIVISION.
       FILE SECTION.
       FD  &A&.
       01  &R&.
           05  QM-RECORD-KEY.
1
??             10  &I& PIC &E&.
N
C
           05  &I& PIC &E&.
N
       PROCEDURE DIVISION.
           OPEN OUTPUT &A&.
1
           MOVE &Z& TO &I&.
N
           MOVE "BARE" TO QM-RECORD-KEY.
           WRITE &R&.
           CLOSE &A&.
           STOP RUN.
EOF
sed -i 's/$/\r/' "$work/bare.txt"
generate "$TEMPLATE" "$work/bare.txt" bare-writer
fresh bare
(cd "$work/bare" && "$work/bare-writer")
cp "$work/bare/stock.dat" "$work/bare-before.dat"
refused_by_both bare "a file without layout" \
  "The data file stock.dat has no control record: it is damaged, or it was not written by this program. Nothing was changed."
cmp -s "$work/bare/stock.dat" "$work/bare-before.dat" || fail "the import changed a file without layout"

step="an older file's text that the import would refuse is left out of the export"
# A file written before control characters and bytes outside ASCII were
# refused: the notes of three records changed in place on disk, each by as
# many bytes as it had, and each record's check value sealed again over
# its new bytes (the database library and the check value do not see it).
# Those records are left out with their place; a fifth, changed without
# its check value, is left out as damaged, said apart; the others are
# written, and what is written imports back the same.
fresh older
{
  echo "$HEADER"
  for code in A1 B2 C3 D4 E5; do echo "$code,1,1,1,1,1,1,note${code}Q,kg,x"; done
} >"$work/older/in.csv"
import older <"$work/older/in.csv"
[ "$status" = 0 ] || { cat "$work/older/import.err"; fail "the import of the older records gave status $status"; }
python3 - "$work/older/stock.dat" <<'PATCH'
import sys, zlib
path = sys.argv[1]
data = bytearray(open(path, "rb").read())

def sealed_record(at):
    """Where the record holding the byte at sits: the start and the place
    of its check value, the CRC-32 of the bytes before it in hex."""
    for end in range(at, min(at + 400, len(data) - 8)):
        check = bytes(data[end:end + 8])
        for start in range(max(0, at - 400), at):
            if check == b"%08X" % zlib.crc32(bytes(data[start:end])):
                return start, end
    raise SystemExit("no check value found after byte %d" % at)

for old, new in ((b"noteB2Q", b"not\neB2"), (b"noteC3Q", b"noteC3\x01"), (b"noteD4Q", b"not\xc3\xa9D4")):
    assert data.count(old) == 1, old
    at = data.find(old)
    start, end = sealed_record(at)
    data[at:at + len(old)] = new
    data[end:end + 8] = b"%08X" % zlib.crc32(bytes(data[start:end]))
assert data.count(b"noteE5Q") == 1
at = data.find(b"noteE5Q")
data[at:at + 7] = b"noteE5R"
open(path, "wb").write(bytes(data))
PATCH
export_csv older >"$work/older/out.csv"
[ "$status" = 1 ] || fail "the export of records it cannot write back gave status $status"
expect_err older/export.err "Item 2 (INV-NOTE): character 4 is a line end; the import would refuse it, so the record is left out."
expect_err older/export.err "Item 3 (INV-NOTE): character 7 is a control character; the import would refuse it, so the record is left out."
expect_err older/export.err "Item 4 (INV-NOTE): character 4 is not ASCII; the import would refuse it, so the record is left out."
expect_err older/export.err "stock.dat: 3 records were left out of the export."
expect_err older/export.err "Left out, damaged on file: the record with key E5    "
expect_err older/export.err "1 damaged record(s) left out of the export: qm-recover stock.dat gives them back from the journal."
[ "$(cat "$work/older/out.csv")" = "$HEADER
A1,1.00,1,1.00,1,1,1.00,noteA1Q,kg,x" ] || { cat "$work/older/out.csv"; fail "the export of the older file wrote other lines"; }
fresh older-back
import older-back <"$work/older/out.csv"
[ "$status" = 0 ] || { cat "$work/older-back/import.err"; fail "what the export wrote did not import back"; }
[ "$(records older-back)" = "$(records older | head -n 1)" ] ||
  fail "the record written back differs: $(records older-back)"

step="numbers the import never writes: a negative zero and blanks"
# A file written by other means may hold a zero with its minus sign, or
# blanks where a number goes: each is exported as a zero with its
# decimals, never as -0 or an empty value. The stored bytes are changed in
# place and the record's check value sealed again.
fresh zeros
{
  echo "$HEADER"
  echo "N1,1,1,1,1,1,1,noteN1,kg,x"
  echo "N2,1,1,1,1,1,1,noteN2,kg,x"
} >"$work/zeros/in.csv"
import zeros <"$work/zeros/in.csv"
[ "$status" = 0 ] || { cat "$work/zeros/import.err"; fail "the import of the zeros' records gave status $status"; }
python3 - "$work/zeros/stock.dat" <<'PATCH'
import sys, zlib
path = sys.argv[1]
data = bytearray(open(path, "rb").read())
# Each record's numbers from byte 6 to 45 (99999V99, S9(5), ZZ,ZZ9.99,
# $$$,$$9, 9999CR, S999V99): N1 with a zero signed as negative in each
# field that has a sign (over the last digit, or CR), N2 all blanks.
for key, numbers in ((b"N1", b"0000000" b"0000p" b"     0.00" b"     $0" b"0000CR" b"0000p"),
                     (b"N2", b" " * 39)):
    assert data.count(key.ljust(6) + b"0000100") == 1, key
    at = data.find(key.ljust(6) + b"0000100")
    assert data[at + 45:at + 51] == b"note" + key, key
    data[at + 6:at + 45] = numbers
    data[at + 100:at + 108] = b"%08X" % zlib.crc32(bytes(data[at:at + 100]))
open(path, "wb").write(bytes(data))
PATCH
export_csv zeros >"$work/zeros/out.csv"
[ "$status" = 0 ] || { cat "$work/zeros/export.err"; fail "the export of the zeros gave status $status"; }
[ "$(cat "$work/zeros/out.csv")" = "$HEADER
N1,0.00,0,0.00,0,0,0.00,noteN1,kg,x
N2,0.00,0,0.00,0,0,0.00,noteN2,kg,x" ] || { cat "$work/zeros/out.csv"; fail "the export of the zeros differs"; }

step="signs and fill characters of edited pictures"
# Floating + and -, a trailing -, DB and a * fill: each value through the
# import and back out of the export, and the characters stored, as the
# picture edits them, read with the dump tool.
generate "$SOURCE/tests/fixtures-cobol/signs.txt" "$SKELETONS/CSV-IN.QVX" signs-import
generate "$SOURCE/tests/fixtures-cobol/signs.txt" "$SKELETONS/CSV-OUT.QVX" signs-export
fresh signs
{
  echo "SG-KEY,SG-PLUS,SG-MINUS,SG-DEBIT,SG-FILL,SG-TRAIL"
  echo 'S1,-12,-1.5,-12,"1,234.5",-7'
  echo 'S2,999,999.99,9999,"99,999.99",9999'
  echo 'S3,0,0,0,0,0'
} >"$work/signs/in.csv"
(cd "$work/signs" && "$work/signs-import" <in.csv 2>import.err) || { cat "$work/signs/import.err"; fail "the import refused a value"; }
(cd "$work/signs" && "$work/signs-export" >out.csv 2>export.err) || { cat "$work/signs/export.err"; fail "the export failed"; }
expected='SG-KEY,SG-PLUS,SG-MINUS,SG-DEBIT,SG-FILL,SG-TRAIL
S1,-12,-1.50,-12,1234.50,-7
S2,999,999.99,9999,99999.99,9999
S3,0,0.00,0,0.00,0'
[ "$(cat "$work/signs/out.csv")" = "$expected" ] || { cat "$work/signs/out.csv"; fail "the export of edited signs differs"; }
stored=$(python3 "$SOURCE/tests/cobol/read_records.py" "$work/signs/signs.dat")
grep -qF 'S1   -12-  1.500012DB**1,234.50   7-' <<<"$stored" || fail "S1 is stored as: $stored"
grep -qF 'S2  +999 999.999999  *99,999.999999 ' <<<"$stored" || fail "S2 is stored as: $stored"

step="a record of over 10,000 bytes"
# Its check value goes after its last byte and its values come back whole
# (a length of four digits once put the check value inside a value).
generate "$SOURCE/tests/fixtures-cobol/wide.txt" "$SKELETONS/CSV-IN.QVX" wide-import
generate "$SOURCE/tests/fixtures-cobol/wide.txt" "$SKELETONS/CSV-OUT.QVX" wide-export
fresh wide
long=$(printf 'x%.0s' $(seq 1 3990))
printf 'W-CODE,W-ONE,W-TWO,W-THREE\nA1,one,%s,three\n' "$long" >"$work/wide/in.csv"
(cd "$work/wide" && "$work/wide-import" <in.csv 2>import.err) || { cat "$work/wide/import.err"; fail "the import failed"; }
(cd "$work/wide" && "$work/wide-export" >out.csv 2>export.err) || { cat "$work/wide/export.err"; fail "the export failed"; }
cmp -s "$work/wide/in.csv" "$work/wide/out.csv" || fail "the export gave back: $(cut -c1-80 "$work/wide/out.csv")"
stored=$(python3 "$SOURCE/tests/cobol/read_records.py" "$work/wide/wide.dat")
[ "${#stored}" = $((6 + 3 * 4000)) ] && [[ $stored != DAMAGED* ]] ||
  fail "the record is stored as ${#stored} characters: ${stored:0:80}"

echo "csv_test: passed"
