#!/bin/sh
# list_reserved_words.sh [COMPILE-COMMAND]: writes to standard output the
# reserved-word listing of the compiler that data/cobc-compile runs, in the
# dialect it compiles for (cobc --list-reserved with the same options). The
# listing is kept as check/reserved_words.txt, the list quellmark-check uses
# when the compiler is not installed:
#
#   check/list_reserved_words.sh > check/reserved_words.txt
set -eu
compile=${1:-$(dirname "$0")/../data/cobc-compile}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
: >"$scratch/empty.CBL"
echo "# The reserved words of $("${COBC:-cobc}" --version | head -n 1), as data/cobc-compile"
echo "# sets the dialect; written by check/list_reserved_words.sh."
"$compile" "$scratch/empty.CBL" "$scratch/empty" --list-reserved
