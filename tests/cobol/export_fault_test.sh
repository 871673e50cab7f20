#!/usr/bin/env bash
# The export program of the customer template (data/example.txt with the
# CSV-OUT skeleton as the build assembles it) writing where its output cannot
# all go: /dev/full, a tmpfs too small for it, a pipe whose reader is gone
# (before the export starts, and after the first line). Each must end with a
# non-zero status and a message on standard error, also when the output is
# small enough to sit in the last buffered write; the data file is read back
# with Berkeley DB's dump tool and must hold what was imported.
#
#   export_fault_test.sh QUELLMARK
#
# Exit status 0: passed; 77: skipped (no cobc or dump tool); anything else:
# failed. The tmpfs case is skipped alone when no tmpfs can be mounted.
set -euo pipefail
QUELLMARK=$(realpath "$1")
. "$(dirname "$0")/lib.sh"
command -v cobc >/dev/null || { echo "cobc (GnuCOBOL) is not installed"; exit 77; }
command -v db5.3_dump >/dev/null || command -v db_dump >/dev/null ||
  { echo "no db5.3_dump or db_dump to read the data file with"; exit 77; }
work=$(mktemp -d)
mnt=
trap '[ -z "$mnt" ] || umount -l "$mnt" 2>/dev/null || true; rm -rf "$work"' EXIT
fail() { echo "FAIL ($step): $*"; exit 1; }
SKELETONS=$(dirname "$QUELLMARK")

step="generating"
generate "$QM_SOURCE/data/example.txt" "$SKELETONS/CSV-OUT.QVX" export
generate "$QM_SOURCE/data/example.txt" "$SKELETONS/CSV-IN.QVX" import

# data DIR COUNT: a data file of COUNT customers in DIR, imported.
data() {
  mkdir -p "$1"
  {
    echo "CUST-NUMBER,CUST-NAME,CUST-TOWN,CUST-POSTCODE,CUST-PHONE,CUST-CREDIT,CUST-DISCOUNT,CUST-SINCE"
    for ((k = 1; k <= $2; k++)); do
      echo "$k,Name of customer $k,Town $k,P$k,0123 $k,$((k * 7)),$((k % 100)),$((1900 + k % 100))"
    done
  } | (cd "$1" && "$work/import" 2>/dev/null) ||
    fail "the import of $2 customers failed"
  [ "$(records "$1/customers.dat" | wc -l)" = "$2" ] || fail "not $2 customers on file"
}

# expect_failure WHAT STATUS ERRFILE: a failed export, with its message.
expect_failure() {
  [ "$2" != 0 ] || fail "$1: the export ended with status 0"
  grep -q '^Standard output cannot be written: .*\. The export is not complete\.$' "$3" ||
    fail "$1: standard error held '$(cat "$3")'"
}

for count in 3 2000; do
  dir=$work/file-$count
  data "$dir" $count
  (cd "$dir" && "$work/export" >full.csv 2>export.err) || fail "the plain export of $count failed"
  [ "$(wc -l <"$dir/full.csv")" = $((count + 1)) ] || fail "the plain export of $count is not whole"

  step="$count customers to /dev/full"
  status=0
  (cd "$dir" && "$work/export" >/dev/full 2>full.err) || status=$?
  expect_failure "/dev/full" $status "$dir/full.err"
  grep -q 'No space left on device' "$dir/full.err" || fail "the message does not say why: $(cat "$dir/full.err")"

  step="$count customers to a pipe closed before the export"
  status=$(cd "$dir" && python3 -c '
import os, subprocess, sys
r, w = os.pipe()
os.close(r)
done = subprocess.run([sys.argv[1]], stdout=w, stderr=open("pipe.err", "w"))
print(done.returncode)' "$work/export")
  expect_failure "a closed pipe" "$status" "$dir/pipe.err"
  grep -q 'Broken pipe' "$dir/pipe.err" || fail "the message does not say why: $(cat "$dir/pipe.err")"

  [ "$(records "$dir/customers.dat" | wc -l)" = "$count" ] || fail "the data file changed"
done

step="a reader that goes after the first line"
dir=$work/file-2000
(cd "$dir" && set +e +o pipefail && "$work/export" 2>head.err | head -n 1 >head.csv
  echo "${PIPESTATUS[0]}" >head.status)
expect_failure "head -n 1" "$(cat "$dir/head.status")" "$dir/head.err"
[ "$(cat "$dir/head.csv")" = "$(head -n 1 "$dir/full.csv")" ] || fail "head saw '$(cat "$dir/head.csv")'"

step="a tmpfs too small for the export"
mnt=$work/small
mkdir "$mnt"
if mount -t tmpfs -o size=256k tmpfs "$mnt" 2>/dev/null; then
  size=$(stat -c %s "$dir/full.csv")
  # Room for all but the export's last 1,307 bytes.
  avail=$(df -B1 --output=avail "$mnt" | tail -n 1 | tr -d ' ')
  head -c $((avail - size + 1307)) /dev/zero >"$mnt/filler" 2>/dev/null || true
  status=0
  (cd "$dir" && "$work/export" >"$mnt/out.csv" 2>small.err) || status=$?
  expect_failure "a small tmpfs" $status "$dir/small.err"
  got=$(stat -c %s "$mnt/out.csv")
  ((got < size)) || fail "the tmpfs took all $got bytes"
  rm -f "$mnt/filler" "$mnt/out.csv"
  (cd "$dir" && "$work/export" >"$mnt/out.csv" 2>room.err) || fail "with room, the export failed: $(cat "$dir/room.err")"
  cmp -s "$mnt/out.csv" "$dir/full.csv" || fail "with room, the export differs"
  umount "$mnt" && mnt=
else
  echo "skipped: cannot mount a tmpfs"
fi

echo "ok: every failed export says so and ends with a failure status"
