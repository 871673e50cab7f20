# Sourced by the whole-process tests, which set $program: waits on the state
# of a run instead of sleeping for a guessed time.

# wait_until_waiting PID [FILE]: returns once the process PID runs the
# program, is asleep in a wait and (with FILE) holds FILE open; fails after
# ten seconds.
wait_until_waiting() {
  local pid=$1 file=${2:-} deadline=$((SECONDS + 10)) binary state
  binary=$(readlink -f "$program")
  while ((SECONDS < deadline)); do
    state=$(awk '{ print $3 }' "/proc/$pid/stat" 2>/dev/null) || return 1
    if [ "$(readlink -f "/proc/$pid/exe")" = "$binary" ] && [ "$state" = S ] &&
      { [ -z "$file" ] || ls -l "/proc/$pid/fd" 2>/dev/null | grep -q -- "/$file\$"; }; then
      return 0
    fi
    sleep 0.01
  done
  return 1
}
