# Shared helpers of the quellmark-merge tests: generate a program, change
# a CR LF file in place, compile with GnuCOBOL. Sourced after MERGE and
# QUELLMARK (the binaries) and work (a scratch directory) are set.

export LC_ALL=C.UTF-8
MERGE_TESTS=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
SOURCE=$(cd "$MERGE_TESTS/../.." && pwd)
SHIPPED_TEMPLATE=$SOURCE/data/example.txt
# The shipped skeleton as the build assembles it, beside the quellmark binary.
SHIPPED_SKELETON=$(dirname "$QUELLMARK")/RMCBL-I.QVX

# skip_without COMMAND...: status 77 when one of them is missing.
skip_without() {
  local command
  for command in "$@"; do
    command -v "$command" >/dev/null || { echo "$command is not installed"; exit 77; }
  done
}

# replace FILE OLD NEW: the first OLD in FILE becomes NEW, a line break in
# either written as the file's own line end; fails when OLD is not there.
replace() {
  python3 - "$@" <<'PY'
import sys
name, old, new = sys.argv[1], sys.argv[2].encode(), sys.argv[3].encode()
data = open(name, "rb").read()
end = b"\r\n" if b"\r\n" in data else b"\n"
old, new = old.replace(b"\n", end), new.replace(b"\n", end)
if old not in data:
    sys.exit("replace: %r is not in %s" % (old, name))
open(name, "wb").write(data.replace(old, new, 1))
PY
}

# regenerate TEMPLATE SKELETON PROGRAM: the plain generation.
regenerate() {
  "$QUELLMARK" --skeleton "$2" -o "$3" "$1" ||
    { echo "quellmark failed on $1 with $2"; return 1; }
}

# compiles PROGRAM: GnuCOBOL takes it without an error or a warning.
compiles() {
  local out
  out=$("$SOURCE/data/cobc-compile" "$1" "$1.exe" 2>&1) && [ -z "$out" ] ||
    { echo "$out" | head -20; return 1; }
}

# The shipped example's changes that the tests make. Each takes the file.
add_email_field() {
  replace "$1" $'   Customer since   @9999@\n\n' $'   Customer since   @9999@\n   E-mail           @XXXXXXXXXXXXXXXXXXXXXXXXX@\n'
  replace "$1" $'first bought from us.\n' $'first bought from us.\nNCUST-EMAIL\nXAn address to write to.\n'
}
