# Shared helpers of the tests that run generated programs for real: generate
# and compile a program, run it in a tmux pane of 80 x 25, type into it as a
# user does, and read what it shows. Sourced by the test scripts; each sets
# QUELLMARK (the quellmark binary) before it calls qm_setup.

export LC_ALL=C.UTF-8
QM_TESTS=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
QM_SOURCE=$(dirname "$QM_TESTS")
TIMEOUT=${COBOL_RUN_TIMEOUT:-20}  # seconds to wait for the pane to show something
step="setting up"

# Skips (status 77) without GnuCOBOL or tmux; makes the work directory and
# the tmux server of this test.
qm_setup() {
  command -v cobc >/dev/null || { echo "cobc (GnuCOBOL) is not installed"; exit 77; }
  command -v tmux >/dev/null || { echo "tmux is not installed"; exit 77; }
  work=$(mktemp -d)
  socket="quellmark-test-$$"
  trap qm_cleanup EXIT
  # A session that lives as long as the test keeps the tmux server up, so
  # that ending one program's session never makes the next one race a
  # server that is going away.
  tm new-session -d -s keeper -x 80 -y 25 "exec sleep 100000"
}

tm() { tmux -L "$socket" -f /dev/null "$@"; }

qm_cleanup() {
  tm kill-server >/dev/null 2>&1 || true
  [ -n "${QM_CLEANUP_EXTRA:-}" ] && eval "$QM_CLEANUP_EXTRA"
  rm -rf "$work"
}

fail() {
  echo "FAIL ($step): $*"
  local pane
  for pane in $(tm list-sessions -F '#{session_name}' 2>/dev/null | grep -vx keeper); do
    echo "---- pane $pane ----"
    tm capture-pane -p -t "$pane" 2>/dev/null || true
  done
  echo "--------------"
  exit 1
}

# skeleton NAME: a shipped skeleton as the build assembles it, beside the
# quellmark binary (data/skeleton/ holds its sources).
skeleton() { echo "$(dirname "$QUELLMARK")/$1"; }

# generate TEMPLATE SKELETON EXECUTABLE [DIR]: the program that Quellmark
# writes from the template with the skeleton, compiled into DIR/EXECUTABLE.
generate() {
  local template=$1 skeleton=$2 executable=$3 dir=${4:-$work}
  local scratch
  scratch=$(mktemp -d)
  cp "$template" "$scratch/template.txt"
  cp "$skeleton" "$scratch/RMCBL-I.QVX"
  (cd "$scratch" && printf 'template.txt\nPROGRAM\n' | "$QUELLMARK" >/dev/null) ||
    { rm -rf "$scratch"; fail "quellmark failed on $template"; }
  "$QM_SOURCE/data/cobc-compile" "$scratch/PROGRAM.CBL" "$dir/$executable" >"$scratch/cobc.out" 2>&1 ||
    { cat "$scratch/cobc.out"; rm -rf "$scratch"; fail "the program from $template does not compile"; }
  [ ! -s "$scratch/cobc.out" ] || { cat "$scratch/cobc.out"; rm -rf "$scratch"; fail "the compiler warned"; }
  rm -rf "$scratch"
}

# The records on file, one per line, read with Berkeley DB's own tool.
records() { python3 "$QM_TESTS/cobol/read_records.py" "$1"; }

row() { tm capture-pane -p -t "${PANE:-qm}" | sed -n "$1p"; }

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
  until [ "$(tm display -p -t "${PANE:-qm}" '#{cursor_y},#{cursor_x}')" = "$((r - 1)),$((c - 1))" ]; do
    ((SECONDS < deadline)) || fail "the cursor never stood at row $r, column $c"
    sleep 0.05
  done
}

expect_row() {
  row "$1" | grep -qF -- "$2" || fail "row $1: expected '$2', found '$(row "$1")'"
}

keys() { tm send-keys -t "${PANE:-qm}" "$@"; }
text() { tm send-keys -t "${PANE:-qm}" -l -- "$1"; }

# type_at ROW COLUMN TEXT: waits for the field there, types the text and
# Enter. An empty text is Enter alone.
type_at() {
  wait_cursor "$1" "$2"
  [ -z "$3" ] || text "$3"
  keys Enter
}

# key_at ROW COLUMN KEY: a key that ends the field there (F1, F10, Escape).
key_at() {
  wait_cursor "$1" "$2"
  keys "$3"
}

# choose LETTER: a menu choice, once the menu waits for one.
choose() {
  wait_cursor "$MENU_ROW" 79
  text "$1"
}

# start_program EXECUTABLE [SESSION]: runs it in the work directory; its exit
# status lands in status.SESSION.
start_program() {
  local executable=$1 session=${2:-qm}
  rm -f "$work/status.$session"
  tm new-session -d -x 80 -y 25 -s "$session" \
    "cd '$work' && ./$executable 2>stderr.$session; echo \$? >status.$session; exec sleep 600"
}

# wait_status SESSION: the program's exit status once it has ended.
wait_status() {
  local session=${1:-qm} deadline=$((SECONDS + TIMEOUT))
  until [ -s "$work/status.$session" ]; do
    ((SECONDS < deadline)) || fail "the program in $session did not end"
    sleep 0.05
  done
  cat "$work/status.$session"
}

# end_program: E on the menu, which must end the program with status 0.
end_program() {
  choose e
  local status
  status=$(wait_status "${PANE:-qm}")
  [ "$status" = 0 ] || fail "the program ended with status $status"
  tm kill-session -t "${PANE:-qm}"
}

# create_data_file: answers the question of a program that meets no data
# file with Y.
create_data_file() {
  wait_row 6 "Create it there? Type Y or N, then Enter:"
  text Y
  keys Enter
}

# The characters of the pane at ROW, from COLUMN on, WIDTH of them.
field() { row "$1" | cut -c "$2-$(($2 + $3 - 1))" | sed 's/ *$//'; }

# expect_field ROW COLUMN WIDTH TEXT: the field shows the text (blanks at
# its end not counted).
expect_field() {
  local shown
  shown=$(field "$1" "$2" "$3")
  [ "$shown" = "$(printf '%s' "$4" | sed 's/ *$//')" ] ||
    fail "row $1, column $2: expected '$4', found '$shown'"
}

# refused_at_start EXECUTABLE DATAFILE ROW3 [ROW4]: the program refuses the
# data file before the form, with the rows' texts, ends after Enter with a
# failure status, and leaves the file's bytes as they were.
refused_at_start() {
  local executable=$1 data=$2
  cp "$work/$data" "$work/$data.before-start"
  start_program "$executable"
  wait_row 3 "$3"
  [ -z "${4:-}" ] || wait_row 4 "$4"
  wait_row 6 "Press Enter to end."
  keys Enter
  [ "$(wait_status qm)" != 0 ] || fail "the refusal ended with exit status 0"
  cmp -s "$work/$data" "$work/$data.before-start" || fail "the refused data file changed"
  rm -f "$work/$data.before-start"
}

# The fault cases go on after a trial that went wrong and report them all at
# their end: problem TEXT notes one (under the current $step), finish ends the
# case ($case_name) as passed or with the list of what went wrong.
PROBLEMS=()
problem() {
  PROBLEMS+=("$step: $*")
  echo "FAULT ($step): $*"
}
finish() {
  if [ ${#PROBLEMS[@]} -gt 0 ]; then
    echo "${#PROBLEMS[@]} fault(s) in the $case_name case:"
    printf '  %s\n' "${PROBLEMS[@]}"
    exit 1
  fi
  echo "ok: $*"
}
