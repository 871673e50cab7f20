#!/usr/bin/env bash
# Runs a data-entry program generated from a shipped template on a real
# terminal (a tmux pane of 80 x 25) and checks what it keeps in its indexed
# file.
#
#   cobol_run.sh PROGRAM CASE
#
# PROGRAM is the quellmark binary. CASE "example" (data/example.txt): a first
# run adds two customers (going back a field once), refuses a duplicate key,
# cancels an entry, changes one customer, deletes the other, looks both up
# and ends; a second run walks the file from its start, which must hold the
# changed customer alone; a third run meets a data file that is not an
# indexed file and must say so. CASE "order-lines" (data/order-lines.txt,
# a key of two fields): two lines of one order and a line of another are
# added, the order number kept from one line to the next; a second run
# walks them in key order.
#
# Exit status 0: passed; 77: skipped (no cobc or no tmux); anything else:
# failed.
set -euo pipefail
export LC_ALL=C.UTF-8

program=$(realpath "$1")
case_name=$2
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(dirname "$here")

command -v cobc >/dev/null || { echo "cobc (GnuCOBOL) is not installed"; exit 77; }
command -v tmux >/dev/null || { echo "tmux is not installed"; exit 77; }

work=$(mktemp -d)
socket="quellmark-cobol-$$"
tm() { tmux -L "$socket" -f /dev/null "$@"; }
cleanup() {
  tm kill-server >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

TIMEOUT=${COBOL_RUN_TIMEOUT:-20}  # seconds to wait for the pane to show something
step="generating"

fail() {
  echo "FAIL ($step): $*"
  echo "---- pane ----"
  tm capture-pane -p -t qm 2>/dev/null || true
  echo "--------------"
  exit 1
}

template="$source_dir/data/$case_name.txt"
[ -f "$template" ] || { echo "no template $template"; exit 2; }
bash "$here/cobol_compile.sh" "$program" "$template" "$work" >/dev/null ||
  { bash "$here/cobol_compile.sh" "$program" "$template" "$work"; exit 1; }

row() { tm capture-pane -p -t qm | sed -n "$1p"; }

# Waits until the row of the pane holds the text.
wait_row() {
  local r=$1 text=$2 deadline=$((SECONDS + TIMEOUT))
  until row "$r" | grep -qF -- "$text"; do
    ((SECONDS < deadline)) || fail "row $r never showed '$text'"
    sleep 0.05
  done
}

# Waits until the cursor stands at (row, column), where an ACCEPT waits.
wait_cursor() {
  local r=$1 c=$2 deadline=$((SECONDS + TIMEOUT))
  until [ "$(tm display -p -t qm '#{cursor_y},#{cursor_x}')" = "$((r - 1)),$((c - 1))" ]; do
    ((SECONDS < deadline)) || fail "the cursor never stood at row $r, column $c"
    sleep 0.05
  done
}

# Checks that the row holds the text now.
expect_row() {
  row "$1" | grep -qF -- "$2" || fail "row $1: expected '$2', found '$(row "$1")'"
}

# The help text of a field, on the message row while it is being typed.
help_of() {
  case $1 in
    number) echo "The customer's number" ;;
    name) echo "The customer's name" ;;
    town) echo "The town of" ;;
    postcode) echo "The postcode of" ;;
    phone) echo "A telephone number" ;;
    credit) echo "The most the customer may owe" ;;
    discount) echo "The discount" ;;
    since) echo "The year in which" ;;
  esac
}

if [ "$case_name" = example ]; then
  MESSAGE_ROW=24
  MENU_ROW=22
else
  MESSAGE_ROW=16
  MENU_ROW=14
fi

# Waits for the field, then types the text into it. An ACCEPT ends by itself
# when its field is full; for a shorter text the test presses Enter.
type_field() {
  local field=$1 text=$2 width=$3
  wait_row $MESSAGE_ROW "$(help_of "$field")"
  tm send-keys -t qm -l -- "$text"
  if ((${#text} < width)); then tm send-keys -t qm Enter; fi
}

# A key that ends the field (Enter, F1, F10) once the field is waiting.
press_in() {
  wait_row $MESSAGE_ROW "$(help_of "$1")"
  tm send-keys -t qm "$2"
}

choose() {
  wait_row $MENU_ROW "Choice:"
  tm send-keys -t qm -l "$1"
}

start_program() {
  rm -f "$work/status"
  tm new-session -d -x 80 -y 25 -s qm \
    "cd '$work' && ./prog; echo \$? >status; exec sleep 600"
  wait_row $MENU_ROW "Choice:"
}

end_program() {
  choose e
  local deadline=$((SECONDS + TIMEOUT))
  until [ -s "$work/status" ]; do
    ((SECONDS < deadline)) || fail "the program did not end on E"
    sleep 0.05
  done
  [ "$(cat "$work/status")" = 0 ] || fail "the program ended with status $(cat "$work/status")"
  tm kill-server
}

add_customer() {
  local number=$1 name=$2 town=$3 postcode=$4 phone=$5 credit=$6 discount=$7 since=$8
  choose a
  type_field number "$number" 5
  type_field name "$name" 30
  type_field town "$town" 20
  type_field postcode "$postcode" 8
  type_field phone "$phone" 15
  type_field credit "$credit" 7
  type_field discount "$discount" 2
  type_field since "$since" 4
}

customer_case() {
  step="first run"
  start_program

  # Add, going back from the town to the name once and typing it anew.
  choose a
  type_field number 1001 5
  type_field name "Ada Byron" 30
  press_in town F1
  type_field name "Ada Lovelace" 30
  type_field town London 20
  type_field postcode "N1 9GU" 8
  type_field phone "020 7946 0001" 15
  type_field credit 5000 7
  type_field discount 5 2
  type_field since 1843 4
  wait_row $MESSAGE_ROW "Customer added."
  expect_row 3 "01001"

  add_customer 1002 "Charles Babbage" London "SW1A 1AA" "020 7946 0002" 250 10 1834
  wait_row $MESSAGE_ROW "Customer added."

  step="duplicate key"
  choose a
  type_field number 1001 5
  wait_row $MESSAGE_ROW "Customer already on file"

  step="cancelled entry"
  choose a
  type_field number 1003 5
  type_field name "Nobody" 30
  press_in town F10
  wait_row $MESSAGE_ROW "Cancelled: nothing was written."

  step="change"
  choose c
  type_field number 1001 5
  press_in name Enter
  expect_row 5 "Ada Lovelace"
  # The town is offered for editing: the new, longer name is typed over it.
  type_field town Cambridge 20
  press_in postcode Enter
  press_in phone Enter
  # A number is typed over from its first digit: all seven digits fill it.
  type_field credit 0007500 7
  press_in discount Enter
  press_in since Enter
  wait_row $MESSAGE_ROW "Customer changed."

  step="delete"
  choose d
  type_field number 1002 5
  wait_row $MESSAGE_ROW "Delete this Customer?"
  tm send-keys -t qm y
  wait_row $MESSAGE_ROW "Customer deleted."

  step="look up"
  choose l
  type_field number 1002 5
  wait_row $MESSAGE_ROW "Customer not found (file status 23)."
  choose l
  type_field number 1003 5
  wait_row $MESSAGE_ROW "Customer not found (file status 23)."
  choose l
  type_field number 1001 5
  wait_row $MESSAGE_ROW "Customer found."
  expect_row 3 "01001"
  expect_row 5 "Ada Lovelace"
  expect_row 6 "Cambridge"
  expect_row 7 "N1 9GU"
  expect_row 8 "020 7946 0001"
  expect_row 10 "0007500"
  expect_row 11 "05"
  expect_row 12 "1843"
  end_program

  step="second run"
  [ -e "$work/customers.dat" ] || fail "no data file customers.dat was made"
  start_program
  choose n
  wait_row $MESSAGE_ROW "Customer found."
  expect_row 3 "01001"
  expect_row 5 "Ada Lovelace"
  expect_row 6 "Cambridge"
  expect_row 10 "0007500"
  choose n
  wait_row $MESSAGE_ROW "No further Customer on file."
  end_program

  step="damaged data file"
  rm -rf "$work"/customers.dat*
  echo "this is not an indexed file" >"$work/customers.dat"
  rm -f "$work/status"
  tm new-session -d -x 80 -y 25 -s qm "cd '$work' && ./prog; echo \$? >status; exec sleep 600"
  wait_row $MESSAGE_ROW "The data file customers.dat cannot be read or written (file status 30)."
  wait_row $MENU_ROW "Press Enter to end."
  tm send-keys -t qm Enter
  deadline=$((SECONDS + TIMEOUT))
  until [ -s "$work/status" ]; do
    ((SECONDS < deadline)) || fail "the program did not end after its message"
    sleep 0.05
  done
  [ "$(cat "$work/status")" = 0 ] || fail "the program ended with status $(cat "$work/status")"
  echo "ok: the generated customer program adds, changes, deletes and looks up"
}

# The order-lines program shows help texts for its key fields only: the test
# follows the cursor from field to field instead.
type_at() {
  local r=$1 c=$2 text=$3 width=$4
  wait_cursor "$r" "$c"
  tm send-keys -t qm -l -- "$text"
  if ((${#text} < width)); then tm send-keys -t qm Enter; fi
}

add_order_line() {
  local order=$1 line=$2 item=$3 description=$4 quantity=$5 unit=$6 price=$7
  choose a
  if [ -n "$order" ]; then type_at 2 19 "$order" 6; else wait_cursor 2 19; tm send-keys -t qm Enter; fi
  type_at 2 36 "$line" 3
  type_at 4 19 "$item" 10
  type_at 5 19 "$description" 25
  type_at 6 19 "$quantity" 5
  type_at 6 47 "$unit" 3
  type_at 7 19 "$price" 6
  type_at 8 19 N 1
  type_at 9 19 "-" 20
  wait_row $MESSAGE_ROW "Order line added."
}

order_lines_case() {
  step="first run"
  start_program
  add_order_line 004711 1 BOLT-M6 "Bolts M6 x 30" 500 pcs 12
  # The order number stays for the next line: Enter keeps it.
  add_order_line "" 2 NUT-M6 "Nuts M6" 500 pcs 5
  expect_row 2 "004711"
  add_order_line 000815 1 WASHER "Washers 6 mm" 1000 pcs 2
  step="duplicate key"
  choose a
  # The kept order number 815 is offered for editing: a number is typed over
  # from its first digit, so all six digits are typed.
  type_at 2 19 004711 6
  type_at 2 36 2 3
  wait_row $MESSAGE_ROW "Order line already on file"
  step="look up"
  choose l
  type_at 2 19 4711 6
  type_at 2 36 3 3
  wait_row $MESSAGE_ROW "Order line not found (file status 23)."
  choose l
  type_at 2 19 4711 6
  type_at 2 36 2 3
  wait_row $MESSAGE_ROW "Order line found."
  expect_row 4 "NUT-M6"
  end_program

  step="second run"
  start_program
  local expected=("000815      Line 001:WASHER" "004711      Line 001:BOLT-M6" "004711      Line 002:NUT-M6")
  local record
  for record in "${expected[@]}"; do
    choose n
    wait_row 2 "${record%%:*}"
    wait_row $MESSAGE_ROW "Order line found."
    expect_row 4 "${record#*:}"
  done
  choose n
  wait_row $MESSAGE_ROW "No further Order line on file."
  end_program
  echo "ok: the generated order-lines program keeps its records under a key of two fields"
}

case $case_name in
  example) customer_case ;;
  order-lines) order_lines_case ;;
  *) echo "unknown case $case_name"; exit 2 ;;
esac
