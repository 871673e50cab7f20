#!/usr/bin/env bash
# A whole session with quellmark-merge: generate the customer program,
# compile it, edit it by hand, add a field to the template, merge, compile
# again, and run the merged program in a tmux pane of 80 x 25, where the new
# field and both hand edits must be at work: the field typed and stored, the
# hand-written paragraph's line on the screen, the reworded message shown.
# Usage: session_test.sh path/to/quellmark-merge path/to/quellmark
set -euo pipefail
MERGE=$(realpath "$1")
QUELLMARK=$(realpath "$2")
. "$(dirname "$0")/merge_lib.sh"
. "$SOURCE/tests/cobol/lib.sh"
skip_without python3
qm_setup
cd "$work"

step="generating"
cp "$SHIPPED_TEMPLATE" customers.txt
cp "$SHIPPED_SKELETON" RMCBL-I.QVX
"$QUELLMARK" -o CUSTMAINT customers.txt
compiles CUSTMAINT.CBL || fail "the generated program does not compile"
cp customers.txt customers-1.txt

step="editing by hand"
replace CUSTMAINT.CBL '"Customer added."' '"Customer added, thank you."'
replace CUSTMAINT.CBL $'LINE  1 POSITION  26 LOW.\n' $'LINE  1 POSITION  26 LOW.\n           PERFORM HAND-WRITTEN-NOTE.\n'
printf '\r\n       HAND-WRITTEN-NOTE.\r\n           DISPLAY "Edited by hand" LINE 2 POSITION 33.\r\n' >>CUSTMAINT.CBL
compiles CUSTMAINT.CBL || fail "the edited program does not compile"

step="merging the new field"
add_email_field customers.txt
"$MERGE" --from customers-1.txt customers.txt CUSTMAINT.CBL >merge.out ||
  fail "the merge failed: $(cat merge.out)"
grep -q '^quellmark-merge: CUSTMAINT.CBL: merged cleanly: 3 hand edits kept' merge.out ||
  fail "the summary: $(cat merge.out)"
"$SOURCE/data/cobc-compile" CUSTMAINT.CBL custmaint || fail "the merged program does not compile"

step="running the merged program"
MENU_ROW=22
start_program custmaint
create_data_file
wait_row 2 "Edited by hand"
wait_row 13 "E-mail"
choose a
c=21
rows=(3 5 6 7 8 10 11 12 13)
values=(1001 "Ada Lovelace" London "N1 9GU" "020 7946 0001" 5000 5 1843 "ada@example.invalid")
for i in "${!rows[@]}"; do type_at "${rows[$i]}" $c "${values[$i]}"; done
wait_row 24 "Customer added, thank you."
expect_field 13 $c 25 "ada@example.invalid"
end_program

step="reading the data file"
records customers.dat | grep -q '^01001Ada Lovelace .*ada@example.invalid' ||
  fail "the file holds: $(records customers.dat)"
echo "merge session: passed"
