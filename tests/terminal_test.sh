#!/usr/bin/env bash
# Drives the real program on a real terminal: a tmux pane of 80 x 25 running
# a plain shell, into which the test types the command line and the keys,
# then reads the pane back (text, colours, cursor, bell).
#
#   terminal_test.sh PROGRAM CASE
#
# Exit status 0: passed; 77: skipped (no tmux); anything else: failed.
set -euo pipefail
export LC_ALL=C.UTF-8

program=$(realpath "$1")
case_name=$2

tmux_socket_name=quellmark-terminal
source "$(dirname "$0")/tmux_session.sh"

DOT=$'\u00b7'  # code page 437 code 250, the field's fill character
TIMEOUT=${TERMINAL_TEST_TIMEOUT:-15}  # seconds to wait for the pane to show something

fail() {
  echo "FAIL ($case_name): $*"
  echo "---- pane ----"
  tm capture-pane -p -S - -t qm 2>/dev/null | cat -A || true
  echo "--------------"
  exit 1
}

# A pane of the given size with a shell whose prompt is "$ ", in the work
# directory. Every bell rung in the pane adds a line to $work/bells.
start_terminal() {
  local width=$1 height=$2
  tm new-session -d -x "$width" -y "$height" -s qm \
    "cd '$work' && exec env -i PATH='$PATH' HOME='$work' TERM=tmux-256color LANG=C.UTF-8 PS1='\$ ' sh" \; \
    set -g status off \; set -g bell-action any \; \
    set-hook -g alert-bell "run-shell 'echo bell >> $work/bells'"
  wait_for_pane '^\$ $'
}

pane() { tm capture-pane -p -t qm; }
pane_all() { tm capture-pane -p -J -S - -t qm; }
row() { pane | sed -n "$1p"; }

# Waits until the pane (its history included) has a line matching the
# extended regular expression.
wait_for_pane() {
  local pattern=$1 deadline=$((SECONDS + TIMEOUT))
  until pane_all | grep -Eq -- "$pattern"; do
    ((SECONDS < deadline)) || fail "the pane never showed /$pattern/"
    sleep 0.05
  done
}

# Waits until the text stands at (row, column) of the pane.
wait_for_text_at() {
  local r=$1 c=$2 text=$3 deadline=$((SECONDS + TIMEOUT)) line
  while :; do
    line=$(row "$r")
    [[ "${line:c-1:${#text}}" == "$text" ]] && return 0
    ((SECONDS < deadline)) || fail "row $r column $c: expected '$text', the row is '$line'"
    sleep 0.05
  done
}

# Runs the program in the shell, its exit status printed behind it.
# An argument gives the program another TERM.
run_program() {
  local term=${1:+TERM=$1 }
  tm send-keys -t qm -l "$term'$program'; echo \"status=\$?\""
  tm send-keys -t qm Enter
}

# Waits for the program's end and checks its exit status.
expect_status() {
  wait_for_pane '^status=[0-9]+$'
  local status
  status=$(pane_all | grep -Eo '^status=[0-9]+$' | tail -1)
  [[ "$status" == "status=$1" ]] || fail "expected exit status $1, got ${status#status=}"
}

keys() { tm send-keys -t qm "$@"; }
typed() { tm send-keys -t qm -l "$1"; }

repeat() { local out="" i; for ((i = 0; i < $2; i++)); do out+=$1; done; printf '%s' "$out"; }

# The look of one cell as "fg=N bg=N" (SGR numbers, 39/49 for the
# terminal's default) with " bold", " blink", " reverse" when set, read from
# the pane's escape sequences. tmux writes a sequence only where the look
# changes, also across line ends, so the rows above count too.
style_at() {
  local r=$1 c=$2 text i column ch params p fg=39 bg=49 bold="" blink="" reverse=""
  text=$(tm capture-pane -p -e -t qm | sed -n "1,${r}p")
  local -a lines
  mapfile -t lines <<<"$text"
  local n
  for ((n = 0; n < r; n++)); do
    local line=${lines[n]:-}
    i=0 column=0
    while ((i < ${#line})); do
      ch=${line:i:1}
      if [[ "$ch" == $'\e' && "${line:i+1:1}" == "[" ]]; then
        params=${line:i+2}
        params=${params%%m*}
        i=$((i + 3 + ${#params}))
        IFS=';' read -ra parts <<<"${params:-0}"
        for p in "${parts[@]}"; do
          case "$p" in
            "" | 0) fg=39 bg=49 bold="" blink="" reverse="" ;;
            1) bold=" bold" ;;
            5) blink=" blink" ;;
            7) reverse=" reverse" ;;
            22) bold="" ;;
            25) blink="" ;;
            27) reverse="" ;;
            3[0-79] | 9[0-7]) fg=$p ;;
            4[0-79] | 10[0-7]) bg=$p ;;
          esac
        done
        continue
      fi
      column=$((column + 1))
      if ((n == r - 1 && column == c)); then
        echo "fg=$fg bg=$bg$bold$blink$reverse"
        return 0
      fi
      i=$((i + 1))
    done
  done
  # Cells behind the last written one of the row are blanks in the last look.
  echo "fg=$fg bg=$bg$bold$blink$reverse"
}

expect_style() {
  local got
  got=$(style_at "$1" "$2")
  [[ "$got" == "$3" ]] || fail "row $1 column $2: expected look '$3', got '$got'"
}

cursor_visible() { tm display -p -t qm '#{cursor_flag}'; }

bell_count() { [[ -f "$work/bells" ]] && wc -l <"$work/bells" || echo 0; }

# After the program has ended: the terminal is back in its ordinary modes
# (the line discipline edits and echoes) and the cursor shows again.
expect_terminal_restored() {
  [[ "$(cursor_visible)" == 1 ]] || fail "the cursor was left hidden"
  typed 'stty -a | tr " " "\n" | grep -E "^-?(icanon|echo|isig|icrnl|opost)\$" | tr "\n" " "; echo "<-modes"'
  keys Enter
  wait_for_pane '<-modes$'
  local modes
  modes=$(pane_all | grep -E '<-modes$' | grep -v stty | tail -1)
  [[ "$modes" == "icrnl opost isig icanon echo <-modes" ]] || fail "terminal modes left as: $modes"
}

# The lines the program left in the pane after its end: the last screen,
# printed above the status line that the shell wrote behind it.
final_screen_lines() { pane_all | sed -n '/^status=/q;p' | sed '0,/status=\$?"$/d'; }

field=$(repeat "$DOT" 35)

case_start_screen() {
  start_terminal 80 25
  run_program
  wait_for_text_at 11 12 "Template filename (see example.txt for a template example)"
  wait_for_text_at 2 23 "Quellmark"
  wait_for_text_at 3 30 "Ver. 1.0 - Orvane"
  wait_for_text_at 12 22 "[${field}]"
  [[ "$(row 1)" == "" && "$(row 13)" == "" ]] || fail "rows 1 and 13 should be blank"
  expect_style 2 23 "fg=37 bg=40"
  # The highlighted cursor cell: black on light grey; the rest light grey dots.
  expect_style 12 23 "fg=30 bg=47"
  expect_style 12 24 "fg=37 bg=40"
  expect_style 12 57 "fg=37 bg=40"
  # Black is real black, also where nothing was written.
  expect_style 20 40 "fg=37 bg=40"
  [[ "$(cursor_visible)" == 0 ]] || fail "the cursor should be hidden while the field is open"
  keys Escape
  expect_status 0
  # The last screen stays readable above the shell's prompt.
  local screen
  screen=$(final_screen_lines)
  [[ "$(sed -n 2p <<<"$screen")" == "                      Quellmark" ]] || fail "final screen row 2"
  [[ "$(sed -n 12p <<<"$screen")" == "                     [${field}]" ]] || fail "final screen row 12"
  [[ "$(wc -l <<<"$screen")" == 12 ]] || fail "the final screen should end with its last written row"
  [[ -z "$(ls "$work")" ]] || fail "Escape should create no file"
  expect_terminal_restored
}

case_typing() {
  start_terminal 80 25
  run_program
  wait_for_text_at 12 22 "[${field}]"
  typed "ab"
  wait_for_text_at 12 22 "[ab${DOT}"
  expect_style 12 23 "fg=97 bg=40"
  expect_style 12 24 "fg=97 bg=40"
  expect_style 12 25 "fg=30 bg=47"
  # Extended keys reach the field editor as two codes, which it ignores;
  # none of them may leak out as text or be taken for Escape.
  keys Left Right Up Down Home End IC DC PPage NPage F1 F10 F11 F12 Tab BTab
  # A UTF-8 character arrives as its code page 437 code; one that code page
  # 437 lacks is dropped.
  typed "é€c"
  wait_for_text_at 12 22 "[abéc${DOT}"
  # Backspace: the cursor goes back onto the c, which stays; the cell it
  # left shows a bright white dot.
  keys BSpace
  wait_for_text_at 12 26 "c${DOT}${DOT}"
  expect_style 12 26 "fg=30 bg=47"
  expect_style 12 27 "fg=97 bg=40"
  expect_style 12 28 "fg=37 bg=40"
  keys BSpace BSpace BSpace BSpace
  wait_for_text_at 12 23 "a${DOT}${DOT}"
  expect_style 12 23 "fg=30 bg=47"
  # The field takes 34 characters; the 35th only rings the bell.
  local bells_before text
  bells_before=$(bell_count)
  text=$(repeat "0123456789" 4)
  typed "${text:0:35}"
  wait_for_text_at 12 22 "[${text:0:34}${DOT}]"
  expect_style 12 57 "fg=30 bg=47"
  local deadline=$((SECONDS + TIMEOUT))
  until (($(bell_count) > bells_before)); do
    ((SECONDS < deadline)) || fail "the 35th character rang no bell"
    sleep 0.05
  done
  ! pane_all | grep -Eq '^status=' || fail "the program ended before Escape"
  keys Escape
  expect_status 0
  expect_terminal_restored
}

case_not_found() {
  start_terminal 80 25
  run_program
  wait_for_text_at 12 22 "[${field}]"
  typed "nosuch.txt"
  keys Enter
  expect_status 0
  [[ "$(final_screen_lines)" == "File nosuch.txt not found" ]] ||
    fail "the last screen should be the not-found line alone"
  [[ -z "$(ls "$work")" ]] || fail "a missing template should create no file"
  expect_terminal_restored
}

case_whole_run() {
  printf 'Code: @9999@\r\n$\r\nNCODE\r\n$\r\nA:DEMO\r\n' >"$work/tiny.txt"
  printf '       IDENTIFICATION DIVISION.\r\nP\r\n       STOP RUN.\r\n' >"$work/RMCBL-I.QVX"
  start_terminal 80 25
  run_program
  wait_for_text_at 12 22 "[${field}]"
  typed "tiny.txt"
  keys Enter
  wait_for_text_at 13 32 "Output filename"
  wait_for_text_at 14 22 "[${field}]"
  typed "out"
  keys Enter
  expect_status 0
  local screen
  screen=$(final_screen_lines)
  [[ "$(wc -l <<<"$screen")" == 23 ]] || fail "the last screen should end on row 23"
  [[ "$(sed -n 9p <<<"$screen")" == "                     Data Entry program generator in progress" ]] ||
    fail "the progress line should stand on row 9"
  [[ "$(sed -n 22p <<<"$screen")" == \
    "Program Generated. If something is wrong, unzip the example and try it" ]] ||
    fail "the first closing line should stand on row 22"
  [[ -n "$(sed -n 23p <<<"$screen")" ]] || fail "the second closing line should stand on row 23"
  [[ -z "$(sed -n '1,8p;10,21p' <<<"$screen" | tr -d '\n')" ]] || fail "the other rows should be blank"
  printf '       IDENTIFICATION DIVISION.\r\n           DISPLAY "Code: " LINE  1 POSITION  1 LOW.\r\n       STOP RUN.\r\n' \
    >"$work/expected"
  cmp "$work/out.CBL" "$work/expected" || fail "out.CBL differs: $(cat -A "$work/out.CBL")"
  expect_terminal_restored
}

case_failure_report() {
  printf 'Code: @9999@\r\n$\r\nNCODE\r\n$\r\n' >"$work/tiny.txt"
  start_terminal 80 25
  run_program
  wait_for_text_at 12 22 "[${field}]"
  typed "tiny.txt"
  keys Enter
  wait_for_text_at 14 22 "[${field}]"
  typed "out"
  keys Enter
  expect_status 1
  # No skeleton: the report comes below the last screen, the dialogue with
  # both names, and no output program was created.
  local screen
  screen=$(final_screen_lines)
  [[ "$(sed -n 14p <<<"$screen")" == "                     [out "* ]] || fail "the last screen is missing"
  [[ "$(tail -1 <<<"$screen")" == *RMCBL-I.QVX* ]] || fail "the report should follow the last screen"
  [[ ! -e "$work/out.CBL" ]] || fail "no output program should exist"
  expect_terminal_restored
}

# A terminal without colours and without a separate full-screen mode.
case_plain_terminal() {
  start_terminal 80 25
  run_program vt100
  wait_for_text_at 12 22 "[${field}]"
  typed "ab"
  wait_for_text_at 12 22 "[ab${DOT}"
  expect_style 12 23 "fg=39 bg=49 bold"
  expect_style 12 25 "fg=39 bg=49 reverse"
  expect_style 12 26 "fg=39 bg=49"
  keys Escape
  expect_status 0
  # The last screen is written again from the top of the terminal, the
  # shell's prompt below it.
  [[ "$(row 2)" == "                      Quellmark" ]] || fail "row 2 after the end"
  [[ "$(row 12)" == "                     [ab$(repeat "$DOT" 33)]" ]] || fail "row 12 after the end"
  [[ "$(row 13)" == "status=0" ]] || fail "the prompt should follow the last screen"
  expect_terminal_restored
}

case_small_terminal() {
  start_terminal 70 20
  run_program
  expect_status 1
  pane_all | grep -q "Quellmark needs a terminal of at least 80 x 25; this one is 70 x 20" ||
    fail "no message naming both sizes"
  expect_terminal_restored
}

# While the generation waits (here on a template that comes slowly through
# a FIFO), the progress message is on the screen, not the dialogue.
case_long_generation() {
  printf '       IDENTIFICATION DIVISION.\r\nP\r\n       STOP RUN.\r\n' >"$work/RMCBL-I.QVX"
  mkfifo "$work/slow.txt"
  start_terminal 80 25
  # Held open for reading and writing (after the tmux server has started, so
  # that it holds no copy), so that neither side waits to open and the
  # program reads on until the rest comes.
  exec 7<>"$work/slow.txt"
  printf 'Code: @9999@\r\n' >&7
  run_program
  wait_for_text_at 12 22 "[${field}]"
  typed "slow.txt"
  keys Enter
  wait_for_text_at 14 22 "[${field}]"
  typed "out"
  keys Enter
  wait_for_text_at 11 22 "Data Entry program generator in progress"
  [[ -z "$(row 14 | tr -d ' ')" ]] || fail "the dialogue should have scrolled away"
  printf '$\r\nNCODE\r\n$\r\nA:DEMO\r\n' >&7
  exec 7>&-
  expect_status 0
  [[ -s "$work/out.CBL" ]] || fail "no program was written"
  expect_terminal_restored
}

# A terminal the console cannot be drawn on is refused before anything is
# drawn, with one message whether terminfo does not know it or it cannot
# address the cursor.
expect_refused_terminal() {
  start_terminal 80 25
  run_program "$1"
  expect_status 1
  pane_all | grep -qxF "quellmark: Quellmark cannot use this terminal (TERM=$1)" ||
    fail "no refusal naming TERM=$1"
  expect_terminal_restored
}
case_unknown_terminal() { expect_refused_terminal quellmark-no-such-terminal; }
case_dumb_terminal() { expect_refused_terminal dumb; }

# A terminal made smaller than any message: what it shows fits its width
# and its height, and still names both sizes.
case_tiny_resize() {
  start_terminal 80 25
  run_program
  wait_for_text_at 12 22 "[${field}]"
  tm resize-window -t qm -x 10 -y 5
  local deadline=$((SECONDS + TIMEOUT)) shown joined
  until shown=$(pane) && joined=$(tr '\n' ' ' <<<"$shown" | tr -s ' ') &&
    [[ "$joined" == *"80 x 25;"*"10 x 5"* ]]; do
    ((SECONDS < deadline)) || fail "the message never fitted 10 x 5"
    sleep 0.05
  done
  while IFS= read -r line; do
    ((${#line} <= 10)) || fail "a row wider than the terminal: '$line'"
  done <<<"$shown"
  tm resize-window -t qm -x 80 -y 25
  wait_for_text_at 12 22 "[${field}]"
  keys Escape
  expect_status 0
  expect_terminal_restored
}

case_resize() {
  start_terminal 80 25
  run_program
  wait_for_text_at 12 22 "[${field}]"
  typed "ab"
  wait_for_text_at 12 22 "[ab${DOT}"
  tm resize-window -t qm -x 70 -y 20
  wait_for_pane "this one is 70 x 20"
  # Keys typed while the console cannot be seen are not taken.
  typed "x"
  tm resize-window -t qm -x 80 -y 25
  wait_for_text_at 2 23 "Quellmark"
  wait_for_text_at 12 22 "[ab${DOT}"
  expect_style 12 23 "fg=97 bg=40"
  expect_style 12 25 "fg=30 bg=47"
  typed "c"
  wait_for_text_at 12 22 "[abc${DOT}"
  # A larger terminal keeps the console at its top left.
  tm resize-window -t qm -x 100 -y 30
  wait_for_text_at 12 22 "[abc${DOT}"
  wait_for_text_at 2 23 "Quellmark"
  keys Escape
  expect_status 0
  expect_terminal_restored
}

case_interrupt() {
  start_terminal 80 25
  run_program
  wait_for_text_at 12 22 "[${field}]"
  typed "abc"
  wait_for_text_at 12 22 "[abc${DOT}"
  keys C-c
  expect_status 130
  final_screen_lines | grep -q "abc" || fail "the last screen should stay visible"
  expect_terminal_restored
}

case_terminate() {
  start_terminal 80 25
  run_program
  wait_for_text_at 12 22 "[${field}]"
  local shell_pid program_pid
  shell_pid=$(tm display -p -t qm '#{pane_pid}')
  program_pid=$(pgrep -P "$shell_pid" | head -1)
  [[ -n "$program_pid" ]] || fail "the program's process was not found"
  kill -TERM "$program_pid"
  expect_status 143
  expect_terminal_restored
}

"case_$case_name"
echo "PASS ($case_name)"
