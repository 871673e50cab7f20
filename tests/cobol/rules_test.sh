#!/usr/bin/env bash
# Field rules (the V lines of tests/fixtures-cobol/members.txt) kept by the
# generated programs: one table of rules and values, each giving the value
# stored or the refusal, run through the import for every row and typed
# into the maintenance program in a tmux pane for a representative set;
# the default of Add, a required field passed with F1, the export of what
# was stored, and ranges with negative bounds through the import. Records
# are read back with Berkeley DB's dump tool.
#
#   rules_test.sh QUELLMARK
#
# Exit status 0: passed; 77: skipped (no cobc, tmux or dump tool).
set -euo pipefail
QUELLMARK=$(realpath "$1")
. "$(dirname "$0")/lib.sh"
command -v db5.3_dump >/dev/null || command -v db_dump >/dev/null ||
  { echo "no db5.3_dump or db_dump to read the data files with"; exit 77; }
qm_setup
MENU_ROW=22
MESSAGE_ROW=24
C=17  # every field of the template starts in column 17
TEMPLATE=$QM_TESTS/fixtures-cobol/members.txt

step="quellmark-check passes the template's rules, and its compile check of each program"
mkdir "$work/check"
cp "$TEMPLATE" "$work/check/members.txt"
for name in RMCBL-I CSV-IN CSV-OUT; do
  out=$(cd "$work/check" && "$(dirname "$QUELLMARK")/quellmark-check" --compile members.txt \
    "$(skeleton $name.QVX)" 2>&1) || fail "quellmark-check refused the rules with $name: $out"
  grep -q "0 errors, 0 warnings" <<<"$out" || fail "quellmark-check with $name: $out"
done
grep -q "date YYYYMMDD required" <<<"$out" || fail "the field table lists no rules: $out"

step="generating"
generate "$TEMPLATE" "$(skeleton CSV-IN.QVX)" import
generate "$TEMPLATE" "$(skeleton CSV-OUT.QVX)" export
generate "$TEMPLATE" "$(skeleton RMCBL-I.QVX)" members

HEADER="MEM-NUMBER,MEM-NAME,MEM-COUNTRY,MEM-JOINED,MEM-ACTIVE,MEM-RATE,MEM-BORN,MEM-LEVEL,MEM-RENEWED"
NAMES=(${HEADER//,/ })
# Where each field stands in the record (offset from 1, length), and a row
# that keeps every rule, which each case changes in one column.
declare -A AT=([MEM-NUMBER]=1,5 [MEM-NAME]=6,20 [MEM-COUNTRY]=26,2 [MEM-JOINED]=28,8
               [MEM-ACTIVE]=36,1 [MEM-RATE]=37,4 [MEM-BORN]=41,6 [MEM-LEVEL]=47,1
               [MEM-RENEWED]=48,8)
BASE=(0 Ann NO 20200101 Y 1 0 2 0)
# The screen row of each field (field order), for the typed cases.
declare -A ROW=([MEM-NUMBER]=3 [MEM-NAME]=4 [MEM-COUNTRY]=5 [MEM-JOINED]=6 [MEM-ACTIVE]=7
                [MEM-RATE]=8 [MEM-BORN]=9 [MEM-LEVEL]=10 [MEM-RENEWED]=11)

# FIELD|VALUE|STORED (the field's characters on file) or !REFUSAL|T when the
# case is also typed in the maintenance program.
CASES=$(cat <<'TABLE'
MEM-NUMBER|99999|99999|
MEM-NUMBER|100000|!Too many digits|
MEM-NAME|Ann Lee|Ann Lee|
MEM-NAME||!A value is required in this field.|T
MEM-NAME|   |!A value is required in this field.|
MEM-COUNTRY|se|SE|T
MEM-COUNTRY|Dk|DK|
MEM-COUNTRY|FI|!Type NO, SE or DK.|T
MEM-COUNTRY|sé|!character 2 (é) is not ASCII; the screen cannot show it.|
MEM-COUNTRY||  |
MEM-JOINED|20240229|20240229|T
MEM-JOINED|20230229|!A date: 20230229 is no day of the calendar.|T
MEM-JOINED|19000229|!A date: 19000229 is no day of the calendar.|
MEM-JOINED|20000229|20000229|
MEM-JOINED|20231131|!A date: 20231131 is no day of the calendar.|
MEM-JOINED|20231301|!A date: 20231301 is no day of the calendar.|
MEM-JOINED|12345678|!A date: 12345678 is no day of the calendar.|
MEM-JOINED|0|!A value is required in this field.|
MEM-JOINED||!A value is required in this field.|
MEM-ACTIVE|n|N|
MEM-ACTIVE|2|!Type Y or N.|T
MEM-ACTIVE|0|!Type Y or N.|
MEM-RATE|99.9|0999|
MEM-RATE|0|0000|
MEM-RATE|999.9|!Between 0 and 99.9.|T
MEM-RATE|-1|!No sign in this field|
MEM-BORN|000229|000229|
MEM-BORN|010229|!A date: 010229 is no day of the calendar.|
MEM-BORN|991231|991231|
MEM-BORN|0|000000|
MEM-BORN|991232|!A date: 991232 is no day of the calendar.|
MEM-LEVEL|3|3|
MEM-LEVEL|4|!Type 1, 2 or 3.|T
MEM-LEVEL||!A value is required in this field.|
MEM-RENEWED|29022024|29022024|
MEM-RENEWED|29022023|!A date: 29022023 is no day of the calendar.|
MEM-RENEWED|31042020|!A date: 31042020 is no day of the calendar.|
MEM-RENEWED|0|00000000|
TABLE
)

column_of() { local i; for i in "${!NAMES[@]}"; do [ "${NAMES[$i]}" != "$1" ] || echo $((i + 1)); done; }

step="the import: every case as one row of one input"
mkdir "$work/csv"
{
  echo "$HEADER"
  n=0
  while IFS='|' read -r name value expected typed; do
    n=$((n + 1))
    row=("${BASE[@]}")
    row[0]=$((n + 100))
    [ "$name" = MEM-NUMBER ] && row[0]=$value
    row[$(($(column_of "$name") - 1))]=$value
    (IFS=,; echo "${row[*]}")
  done <<<"$CASES"
} >"$work/csv/in.csv"
status=0
(cd "$work/csv" && ln -sf ../import ../export . && ./import <in.csv 2>import.err) || status=$?
cp "$work/csv/import.err" "$work/import.err"
stored=$(python3 "$QM_TESTS/cobol/read_records.py" "$work/csv/members.dat")
n=0
refusals=0
while IFS='|' read -r name value expected typed; do
  n=$((n + 1))
  line=$((n + 1))
  key=$(printf '%05d' $((n + 100)))
  [ "$name" = MEM-NUMBER ] && key=$value
  IFS=, read -r offset length <<<"${AT[$name]}"
  record=$(grep "^$key" <<<"$stored" || true)
  if [ "${expected:0:1}" = '!' ]; then
    refusals=$((refusals + 1))
    [ -z "$record" ] || fail "$name '$value' was stored: $record"
    grep -qF "line $line: column $(column_of "$name") ($name): ${expected:1}" "$work/import.err" ||
      fail "$name '$value': no refusal '${expected:1}' at line $line in: $(cat "$work/import.err")"
  else
    [ -n "$record" ] || fail "$name '$value' was refused: $(grep "^line $line:" "$work/import.err")"
    [ "${record:$((offset - 1)):$length}" = "$(printf "%-${length}s" "$expected")" ] ||
      fail "$name '$value' stored '${record:$((offset - 1)):$length}', expected '$expected'"
  fi
done <<<"$CASES"
[ "$status" = 1 ] || fail "the import with refused rows ended with status $status"
[ "$(grep -c '^line ' "$work/import.err")" = "$refusals" ] ||
  fail "expected $refusals refused lines: $(cat "$work/import.err")"

step="the export is unchanged: what was stored comes back as it was stored"
(cd "$work/csv" && ./export >out.csv 2>export.err) || fail "the export failed: $(cat "$work/csv/export.err")"
[ "$(($(wc -l <"$work/csv/out.csv") - 1))" = "$(wc -l <<<"$stored")" ] ||
  fail "the export wrote $(wc -l <"$work/csv/out.csv") lines for $(wc -l <<<"$stored") records"
grep -q '^106,Ann,SE,20200101,Y,1.0,0,2,0$' "$work/csv/out.csv" ||
  fail "the upper-cased country is not exported as stored: $(sed -n 2,8p "$work/csv/out.csv")"

step="the maintenance program: first start"
start_program members
create_data_file
wait_cursor $MENU_ROW 79

step="Add starts with the defaults, and upper shows capitals"
choose a
type_at 3 $C 1
wait_cursor 4 $C
expect_field 5 $C 2 "NO"
expect_field 7 $C 1 "Y"
expect_field 10 $C 1 "2"
type_at 4 $C "Ann"
type_at 5 $C ""
type_at 6 $C 20240229
for r in 7 8 9 10 11; do type_at $r $C ""; done
wait_row $MESSAGE_ROW "Member added."

step="a typed value that breaks a rule is refused with its message, and the field asked again"
choose a
type_at 3 $C 2
at=4  # the row of the field the cursor stands in
while IFS='|' read -r name value expected typed; do
  [ "$typed" = T ] || continue
  r=${ROW[$name]}
  # To the case's field: Enter keeps the fields before it, F1 goes back.
  while ((at < r)); do type_at $at $C ""; at=$((at + 1)); done
  while ((at > r)); do key_at $at $C F1; at=$((at - 1)); done
  type_at "$r" $C "$value"
  if [ "${expected:0:1}" = '!' ]; then
    wait_row $MESSAGE_ROW "${expected:1}"
    # Taken exactly first, then refused by the rule: quoted as typed.
    [ -z "$value" ] || wait_row $MESSAGE_ROW "You typed \"$value\"."
    wait_cursor "$r" $C
    # A value that keeps the rules takes the cursor on.
    type_at "$r" $C "${BASE[$(($(column_of "$name") - 1))]}"
  else
    IFS=, read -r offset length <<<"${AT[$name]}"
    # The value as it is stored: what the field shows once it is left.
    wait_cursor $((r + 1)) $C
    expect_field "$r" $C "$length" "$expected"
  fi
  at=$((r + 1))
done <<<"$CASES"
key_at $at $C F10
wait_row $MESSAGE_ROW "Cancelled: nothing was written."

step="required: F1 and Up at the field do not pass it, and Enter there is refused"
choose a
type_at 3 $C 3
key_at 4 $C F1
wait_cursor 4 $C
key_at 4 $C Up
wait_cursor 4 $C
type_at 4 $C ""
wait_row $MESSAGE_ROW "A value is required in this field."
type_at 4 $C "bo"
type_at 5 $C SE
type_at 6 $C 20200101
for r in 7 8 9 10 11; do type_at $r $C ""; done
wait_row $MESSAGE_ROW "Member added."
end_program

step="the records typed, read without the program"
stored=$(records "$work/members.dat")
[ "$(wc -l <<<"$stored")" = 2 ] || fail "expected 2 records, found: $stored"
grep -q '^00001Ann                 NO20240229Y00000000002' <<<"$stored" ||
  fail "member 1 is not stored with its defaults: $stored"
grep -q '^00003bo ' <<<"$stored" || fail "member 3 is not stored: $stored"

step="a record on file that breaks a later rule is shown and can be changed"
sed '/^V/d' "$TEMPLATE" >"$work/bare.txt"
generate "$work/bare.txt" "$(skeleton CSV-IN.QVX)" bare-import
printf '%s\n7,,fi,12345678,x,500,0,9,0\n' "$HEADER" | (cd "$work" && ./bare-import 2>/dev/null) ||
  fail "the import without rules refused the row"
# The key too breaks a rule of the program that changes it: typed to find
# the record, a key is never refused.
sed 's/^Vrange 1 99999/Vrange 1 5/' "$TEMPLATE" >"$work/later.txt"
generate "$work/later.txt" "$(skeleton RMCBL-I.QVX)" later
start_program later
choose c
type_at 3 $C 7
wait_cursor 4 $C
expect_field 5 $C 2 "fi"
expect_field 8 $C 5 "500.0"
type_at 4 $C "Gus"
for r in 5 6 7 8 9 10 11; do type_at $r $C ""; done
wait_row $MESSAGE_ROW "Member changed."
end_program
grep -q '^00007Gus                 fi12345678x5000' <<<"$(records "$work/members.dat")" ||
  fail "member 7 is not changed as typed: $(records "$work/members.dat")"
step="a range of negative bounds, and one of both signs, through the import"
sed -e 's/@999V9@/@S999V9@/' -e 's/^Vrange 0 99.9/Vrange -12.5 -0.5/' -e 's/@9@/@S9@/' \
  -e 's/^Vvalues 1 2 3 required default 2/Vrange -1 1/' "$TEMPLATE" >"$work/signs.txt"
generate "$work/signs.txt" "$(skeleton CSV-IN.QVX)" signs-import
# FIELD|VALUE|+ (added) or the refusal
SIGNED=$(cat <<'TABLE'
MEM-RATE|-12.5|+
MEM-RATE|-12.6|Between -12.5 and -0.5.
MEM-RATE|-0.5|+
MEM-RATE|-0.4|Between -12.5 and -0.5.
MEM-RATE|-3|+
MEM-RATE|-0|Between -12.5 and -0.5.
MEM-RATE|0.5|Between -12.5 and -0.5.
MEM-RATE|-100|Between -12.5 and -0.5.
MEM-LEVEL|-1|+
MEM-LEVEL|-2|Between -1 and 1.
MEM-LEVEL|-0|+
MEM-LEVEL|1|+
MEM-LEVEL|2|Between -1 and 1.
TABLE
)
mkdir "$work/signs"
{
  echo "$HEADER"
  n=0
  while IFS='|' read -r name value expected; do
    n=$((n + 1))
    row=($((n + 500)) Ann NO 20200101 Y -1 0 0 0)
    row[$(($(column_of "$name") - 1))]=$value
    (IFS=,; echo "${row[*]}")
  done <<<"$SIGNED"
} >"$work/signs/in.csv"
(cd "$work/signs" && ../signs-import <in.csv 2>import.err) || true
stored=$(python3 "$QM_TESTS/cobol/read_records.py" "$work/signs/members.dat")
n=0
while IFS='|' read -r name value expected; do
  n=$((n + 1))
  if [ "$expected" = + ]; then
    grep -q "^$(printf %05d $((n + 500)))" <<<"$stored" ||
      fail "$name '$value' was refused: $(grep "^line $((n + 1)):" "$work/signs/import.err")"
  else
    grep -qF "line $((n + 1)): column $(column_of "$name") ($name): $expected" "$work/signs/import.err" ||
      fail "$name '$value': no refusal '$expected' in: $(cat "$work/signs/import.err")"
  fi
done <<<"$SIGNED"

echo "ok: the field rules are kept by the import and the maintenance program"
