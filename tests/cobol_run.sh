#!/usr/bin/env bash
# Runs a data-entry program generated from a shipped template on a real
# terminal (a tmux pane of 80 x 25) and checks what it keeps in its indexed
# file.
#
#   cobol_run.sh PROGRAM CASE
#
# PROGRAM is the quellmark binary. CASE "example" (data/example.txt): a first
# run creates the data file, adds two customers (going back a field once),
# refuses a duplicate key, cancels an entry, changes one customer, deletes
# the other, looks both up and ends; a second run walks the file from its
# start, which must hold the changed customer alone; a third run meets a data
# file that is not an indexed file and must refuse it. CASE "order-lines"
# (data/order-lines.txt, a key of two fields): two lines of one order and a
# line of another are added, the order number kept from one line to the
# next; a second run walks them in key order.
#
# Exit status 0: passed; 77: skipped (no cobc or no tmux); anything else:
# failed.
set -euo pipefail
QUELLMARK=$(realpath "$1")
case_name=$2
. "$(dirname "$0")/cobol/lib.sh"
qm_setup

template="$QM_SOURCE/data/$case_name.txt"
[ -f "$template" ] || { echo "no template $template"; exit 2; }
step="generating"
generate "$template" "$(skeleton RMCBL-I.QVX)" prog

customer_case() {
  MENU_ROW=22 MESSAGE_ROW=24
  # The rows of the customer fields; all start in column 21.
  local c=21
  add_customer() {
    choose a
    local rows=(3 5 6 7 8 10 11 12) values=("$@") i
    for i in "${!rows[@]}"; do
      type_at "${rows[$i]}" $c "${values[$i]}"
    done
  }
  step="first run"
  start_program prog
  create_data_file

  # Add, going back from the town to the name once and typing it anew.
  choose a
  type_at 3 $c 1001
  type_at 5 $c "Ada Byron"
  key_at 6 $c F1
  type_at 5 $c "Ada Lovelace"
  type_at 6 $c London
  type_at 7 $c "N1 9GU"
  type_at 8 $c "020 7946 0001"
  type_at 10 $c 5000
  type_at 11 $c 5
  type_at 12 $c 1843
  wait_row $MESSAGE_ROW "Customer added."
  expect_field 3 $c 5 " 1001"

  add_customer 1002 "Charles Babbage" London "SW1A 1AA" "020 7946 0002" 250 10 1834
  wait_row $MESSAGE_ROW "Customer added."

  step="duplicate key"
  choose a
  type_at 3 $c 1001
  wait_row $MESSAGE_ROW "Customer already on file"

  step="cancelled entry"
  choose a
  type_at 3 $c 1003
  type_at 5 $c Nobody
  key_at 6 $c F10
  wait_row $MESSAGE_ROW "Cancelled: nothing was written."
  expect_field 5 $c 30 ""

  step="change"
  choose c
  type_at 3 $c 1001
  type_at 5 $c ""
  expect_field 5 $c 30 "Ada Lovelace"
  type_at 6 $c Cambridge
  type_at 7 $c ""
  type_at 8 $c ""
  type_at 10 $c 7500
  type_at 11 $c ""
  type_at 12 $c ""
  wait_row $MESSAGE_ROW "Customer changed."

  step="delete"
  choose d
  type_at 3 $c 1002
  wait_row $MESSAGE_ROW "Delete this Customer? Type Y or N, then Enter:"
  text y; keys Enter
  wait_row $MESSAGE_ROW "Customer deleted."

  step="look up"
  choose l
  type_at 3 $c 1002
  wait_row $MESSAGE_ROW "Customer not found (file status 23)."
  choose l
  type_at 3 $c 1001
  wait_row $MESSAGE_ROW "Customer found."
  expect_field 3 $c 5 " 1001"
  expect_field 5 $c 30 "Ada Lovelace"
  expect_field 6 $c 20 "Cambridge"
  expect_field 7 $c 8 "N1 9GU"
  expect_field 8 $c 15 "020 7946 0001"
  expect_field 10 $c 7 "   7500"
  expect_field 11 $c 2 " 5"
  expect_field 12 $c 4 "1843"
  end_program

  step="second run"
  [ "$(records "$work/customers.dat" | cut -c1-5)" = 01001 ] ||
    fail "the file holds: $(records "$work/customers.dat")"
  start_program prog
  choose f
  wait_row $MESSAGE_ROW "Customer found."
  expect_field 5 $c 30 "Ada Lovelace"
  choose n
  wait_row $MESSAGE_ROW "No further Customer on file."
  end_program

  step="damaged data file"
  rm -rf "$work"/customers.dat*
  echo "this is not an indexed file" >"$work/customers.dat"
  refused_at_start prog customers.dat "The data file customers.dat cannot be read or written (file status 30)."
  echo "ok: the generated customer program adds, changes, deletes and looks up"
}

add_order_line() {
  local order=$1 line=$2 item=$3 description=$4 quantity=$5 unit=$6 price=$7
  choose a
  type_at 2 19 "$order"
  type_at 2 36 "$line"
  type_at 4 19 "$item"
  type_at 5 19 "$description"
  type_at 6 19 "$quantity"
  type_at 6 47 "$unit"
  type_at 7 19 "$price"
  type_at 8 19 N
  type_at 9 19 "-"
  wait_row $MESSAGE_ROW "Order line added."
}

order_lines_case() {
  MENU_ROW=14 MESSAGE_ROW=16
  step="first run"
  start_program prog
  create_data_file
  add_order_line 4711 1 BOLT-M6 "Bolts M6 x 30" 500 pcs 12
  # The order number stays for the next line: Enter keeps it.
  add_order_line "" 2 NUT-M6 "Nuts M6" 500 pcs 5
  expect_field 2 19 6 "  4711"
  add_order_line 815 1 WASHER "Washers 6 mm" 1000 pcs 2
  step="duplicate key"
  choose a
  type_at 2 19 4711
  type_at 2 36 2
  wait_row $MESSAGE_ROW "Order line already on file"
  step="look up"
  choose l
  type_at 2 19 4711
  type_at 2 36 3
  wait_row $MESSAGE_ROW "Order line not found (file status 23)."
  choose l
  type_at 2 19 4711
  type_at 2 36 2
  wait_row $MESSAGE_ROW "Order line found."
  expect_field 4 19 10 "NUT-M6"
  end_program

  step="second run"
  start_program prog
  local expected=("   815:  1:WASHER" "  4711:  1:BOLT-M6" "  4711:  2:NUT-M6")
  local record letter=f
  for record in "${expected[@]}"; do
    IFS=: read -r order line item <<<"$record"
    choose $letter
    letter=n
    wait_row $MESSAGE_ROW "Order line found."
    expect_field 2 19 6 "$order"
    expect_field 2 36 3 "$line"
    expect_field 4 19 10 "$item"
  done
  choose n
  wait_row $MESSAGE_ROW "No further Order line on file."
  end_program
  [ "$(records "$work/orderlines.dat" | wc -l)" = 3 ] || fail "the file holds: $(records "$work/orderlines.dat")"
  echo "ok: the generated order-lines program keeps its records under a key of two fields"
}

case $case_name in
  example) customer_case ;;
  order-lines) order_lines_case ;;
  *) echo "unknown case $case_name"; exit 2 ;;
esac
