#!/usr/bin/env bash
# quellmark-check --watch on a real terminal: check_watch_test.sh BINARY
# A tmux pane runs the watch; the test saves the template in place and by
# rename (as editors do), breaks it and mends it, removes it for a moment,
# and ends the watch with Ctrl-C. Exit status 77: skipped (no tmux).
set -u
check=$(realpath "$1")
tmux_socket_name=quellmark-watch
source "$(dirname "$0")/tmux_session.sh"
TIMEOUT=${TERMINAL_TEST_TIMEOUT:-15}

fail() {
  echo "FAIL: $*"
  tm capture-pane -p -S - -t qm 2>/dev/null || true
  exit 1
}
pane() { tm capture-pane -p -t qm; }
wait_for() {  # PATTERN: until the visible pane shows a line matching it
  local deadline=$((SECONDS + TIMEOUT))
  until pane | grep -Eq -- "$1"; do
    ((SECONDS < deadline)) || fail "the pane never showed /$1/"
    sleep 0.05
  done
}
crlf() { printf '%s\r\n' "$@"; }
template() {  # NAME-OF-FIELD: a one-field template and an empty skeleton
  crlf "Code: @9999@" '$' "N$1" '$' 'A:FILE-A'
}

crlf '       FD  &A&.' > "$work/s.qvx"
template CODE-A > "$work/t.txt"
tm new-session -d -x 100 -y 50 -s qm \
  "cd '$work' && exec env -i PATH='$PATH' HOME='$work' TERM=tmux-256color LANG=C.UTF-8 PS1='\$ ' sh" \; \
  set -g status off
tm send-keys -t qm "$check --watch t.txt s.qvx; echo watch-ended=\$?" Enter
wait_for '^t.txt and s.qvx: 0 errors, 0 warnings$'
wait_for 'CODE-A'

# Saved in place, with a mistake: the redraw shows it.
template 'CODE_A' > "$work/t.txt"
wait_for '^t.txt:3:6: error: name of field 1'
wait_for '^t.txt and s.qvx: 1 error, 0 warnings$'

# Mended, saved by rename over the old file.
template CODE-B > "$work/t.new" && mv "$work/t.new" "$work/t.txt"
wait_for '^t.txt and s.qvx: 0 errors, 0 warnings$'
wait_for 'CODE-B'

# Missing for a moment, then back: the watch says so and goes on.
rm "$work/t.txt"
wait_for 'cannot read t.txt'
template CODE-C > "$work/t.txt"
wait_for 'CODE-C'
wait_for '^t.txt and s.qvx: 0 errors, 0 warnings$'

# The skeleton is watched too.
crlf '       FD  &A&.' '1' '       05 &I&.' > "$work/s.qvx"
wait_for '^s.qvx:2:1: error: the block opened here has no terminator line'

tm send-keys -t qm C-c
wait_for '^watch-ended=0$'
echo "the watch redrew on every save and ended on Ctrl-C"
