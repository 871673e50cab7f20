# Sourced by the tests that drive a program in tmux: skips the test (status
# 77) without tmux, makes $work, and defines tm, which talks to a tmux
# server of the test's own (socket named after $tmux_socket_name and the
# process), killed with $work at the exit.
command -v tmux >/dev/null || { echo "tmux is not installed"; exit 77; }

work=$(mktemp -d)
socket="${tmux_socket_name:-quellmark}-$$"
tm() { tmux -L "$socket" -f /dev/null "$@"; }
cleanup() {
  tm kill-server >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
