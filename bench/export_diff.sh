#!/usr/bin/env bash
# The export's output against an earlier revision's, on random data files:
# for work on the export's speed, whose output must stay byte for byte the
# same. Both CSV-OUT skeletons are assembled from their sources (this tree's
# and REV's), generated from each template of the tests and compiled; a
# writer program fills a data file with random records (texts with commas,
# quotation marks, blanks, control characters and bytes outside ASCII,
# numbers signed, zero, negative zero or blank, sealed with their check
# values, the control record's count set), and both exports must give the
# same standard output, standard error and exit status.
#
#   bench/export_diff.sh [REV] [RECORDS] [SEEDS]
#
# REV defaults to main, RECORDS to 3000 per file, SEEDS to "1 2". The
# Quellmark program is $QUELLMARK, or build-bench/quellmark, or
# build/quellmark. Exit status 1 when an output differs. Not part of the
# test suite.
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$PWD
rev=${1:-main}
records=${2:-3000}
seeds=${3:-1 2}
quellmark=${QUELLMARK:-}
for candidate in build-bench/quellmark build/quellmark; do
  [ -n "$quellmark" ] || [ ! -x "$candidate" ] || quellmark=$PWD/$candidate
done
[ -n "$quellmark" ] || { echo "export_diff: build Quellmark first (bench/run does)" >&2; exit 2; }
command -v cobc >/dev/null || { echo "export_diff: cobc (GnuCOBOL) is not installed" >&2; exit 2; }

work=$(mktemp -d)
trap '[ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT

# The skeletons: REV's from git, this tree's as it stands.
mkdir -p "$work/old"
git archive "$rev" data/skeleton | tar -x -C "$work/old"
for side in old new; do
  dir=$work/old/data/skeleton
  [ $side = old ] || dir=$source_dir/data/skeleton
  cmake -DSOURCE="$dir/CSV-OUT.qvx-in" -DOUTPUT="$work/$side.QVX" -P "$source_dir/data/skeleton/assemble.cmake"
done
cmake -DSOURCE="$source_dir/data/skeleton/CSV-IN.qvx-in" -DOUTPUT="$work/import.QVX" \
  -P "$source_dir/data/skeleton/assemble.cmake"

# The writer: COUNT random records after the import has made the file. Its
# file and record are the skeletons' own parts, so that it writes the
# layout the programs read.
cp "$source_dir/data/skeleton/data-file.qvx-part" "$source_dir/data/skeleton/record.qvx-part" "$work/"
cat >"$work/writer.qvx-in" <<'EOF'
       IDENTIFICATION DIVISION.
       PROGRAM-ID. WRITER.
       ENVIRONMENT DIVISION.
       INPUT-OUTPUT SECTION.
       FILE-CONTROL.
@include data-file.qvx-part
       DATA DIVISION.
       FILE SECTION.
@include record.qvx-part
       WORKING-STORAGE SECTION.
       01  QM-FILE-STATUS PIC XX.
       01  QM-ARG PIC X(20).
       01  QM-SEED PIC 9(6).
       01  QM-HOW-MANY PIC 9(6).
       01  QM-COUNT PIC 9(6).
       01  QM-WRITTEN PIC 9(9) VALUE 0.
       01  QM-R PIC 9V9(9).
       01  QM-K PIC S9(9) COMP-5.
       01  QM-L PIC S9(9) COMP-5.
       01  QM-E PIC S9(9) COMP-5.
       01  QM-BYTES PIC S9(9) COMP-5.
       01  QM-T PIC X(8000).
       01  QM-TCONVERT PIC S9(18)V9(18).
       01  QM-POOL PIC X(30) VALUE "aZ09 ,,""  ,"".-+ab  q,xyz""12".
       01  QM-PLAIN-ONLY PIC X.
       01  QM-BAD PIC X(8) VALUE X"010A0D097FC3A900".
       PROCEDURE DIVISION.
           ACCEPT QM-ARG FROM COMMAND-LINE.
           MOVE QM-ARG(1:6) TO QM-SEED.
           MOVE QM-ARG(8:6) TO QM-HOW-MANY.
           COMPUTE QM-R = FUNCTION RANDOM(QM-SEED).
           OPEN I-O &A&.
           PERFORM VARYING QM-COUNT FROM 1 BY 1 UNTIL QM-COUNT > QM-HOW-MANY
1
               PERFORM QM-FILL&V&
               MOVE QM-T&V& TO &I&
               IF FUNCTION RANDOM < 0.01
                   MOVE SPACES TO &I&(1:)
               END-IF
N
               COMPUTE QM-BYTES = FUNCTION LENGTH(&R&)
               CALL STATIC "qmrt_seal" USING BY REFERENCE &R&
                   BY VALUE QM-BYTES
               IF &R&(1:1) NOT = LOW-VALUE
                   WRITE &R& INVALID KEY CONTINUE
                       NOT INVALID KEY ADD 1 TO QM-WRITTEN
                   END-WRITE
               END-IF
           END-PERFORM.
      *    the control record's count of records (after its layout)
           MOVE LOW-VALUES TO QM-RECORD-KEY.
           READ &A& RECORD KEY IS QM-RECORD-KEY.
           COMPUTE QM-K = FUNCTION LENGTH(QM-RECORD-KEY) + 19.
           MOVE QM-WRITTEN TO &R&(QM-K:9).
           COMPUTE QM-BYTES = FUNCTION LENGTH(&R&).
           CALL STATIC "qmrt_seal" USING BY REFERENCE &R&
               BY VALUE QM-BYTES.
           REWRITE &R&.
           CLOSE &A&.
           STOP RUN.
      *    a text: mostly plain, else with commas and quotation marks;
      *    now and then long, all quotation marks, or with a byte the
      *    import refuses
       QM-FILL.
           MOVE SPACES TO QM-T.
           MOVE "N" TO QM-PLAIN-ONLY.
           IF FUNCTION RANDOM < 0.6
               MOVE "Y" TO QM-PLAIN-ONLY
           END-IF.
           COMPUTE QM-L = FUNCTION RANDOM * 50.
           IF FUNCTION RANDOM < 0.05
               COMPUTE QM-L = FUNCTION RANDOM * 8000
           END-IF.
           PERFORM VARYING QM-K FROM 1 BY 1 UNTIL QM-K > QM-L
               COMPUTE QM-E = FUNCTION RANDOM * 30 + 1
               IF QM-PLAIN-ONLY = "Y"
                   COMPUTE QM-E = FUNCTION RANDOM * 4 + 1
               END-IF
               MOVE QM-POOL(QM-E:1) TO QM-T(QM-K:1)
               IF FUNCTION RANDOM < 0.002
                   COMPUTE QM-E = FUNCTION RANDOM * 8 + 1
                   MOVE QM-BAD(QM-E:1) TO QM-T(QM-K:1)
               END-IF
           END-PERFORM.
           IF FUNCTION RANDOM < 0.02
               MOVE ALL QUOTE TO QM-T
           END-IF.
           IF FUNCTION RANDOM < 0.1
               MOVE SPACES TO QM-T(1:3)
           END-IF.
      *    a number: zero, a tiny one (a zero with its sign once moved to
      *    the field), or any size, cut to the field's digits
       QM-FILLCONVERT.
           COMPUTE QM-E = FUNCTION RANDOM * 22 - 3.
           EVALUATE TRUE
               WHEN QM-E < -1
                   MOVE 0 TO QM-TCONVERT
               WHEN QM-E < 0
                   COMPUTE QM-TCONVERT = (FUNCTION RANDOM - 0.5) / 1000
               WHEN OTHER
                   COMPUTE QM-TCONVERT = (FUNCTION RANDOM - 0.5) * 2 * (10 ** QM-E)
           END-EVALUATE.
EOF
cmake -DSOURCE="$work/writer.qvx-in" -DOUTPUT="$work/writer.QVX" -P "$source_dir/data/skeleton/assemble.cmake"

# A template of long texts, besides the tests' own (a record stays under
# the 9999 bytes that the programs' record length holds).
printf '%s\r\n' "                         WIDE" "   Key          @XXXX@" "   One          @X(2400)@" \
  "   Two          @X(2400)@" "   Three        @X(2400)@" "   Four         @X(2400)@" \
  "   Num          @S9(16)V99@" '$' NWD-KEY NWD-ONE NWD-TWO NWD-THREE NWD-FOUR NWD-NUM '$' \
  A:WIDE-FILE R:WIDE-RECORD C:wide.dat S:WIDECSV F:Row P:1 5:bench Y:0 >"$work/wide.txt"

generate() {  # TEMPLATE SKELETON EXECUTABLE
  local scratch
  scratch=$(mktemp -d -p "$work")
  cp "$1" "$scratch/template.txt"
  cp "$2" "$scratch/RMCBL-I.QVX"
  (cd "$scratch" && printf 'template.txt\nPROGRAM\n' | "$quellmark" >/dev/null)
  "$source_dir/data/cobc-compile" "$scratch/PROGRAM.CBL" "$3" >"$scratch/cobc.out" 2>&1 ||
    { cat "$scratch/cobc.out"; echo "export_diff: $2 does not compile with $1" >&2; exit 2; }
}

status=0
for template in tests/fixtures-cobol/stock.txt tests/fixtures-cobol/signs.txt \
  tests/fixtures-cobol/members.txt data/example.txt tests/cobol/inventory.txt \
  tests/cobol/edges.txt "$work/wide.txt"; do
  name=$(basename "$template" .txt)
  mkdir "$work/$name"
  for program in import writer old new; do
    skeleton=$work/$program.QVX
    generate "$template" "$skeleton" "$work/$name/$program"
  done
  for seed in $seeds; do
    d=$work/$name/run-$seed
    mkdir "$d"
    grep '^N' "$template" | cut -c2- | tr -d '\r' | paste -sd, >"$d/header.csv"
    (cd "$d" && ../import <header.csv 2>/dev/null) || true
    (cd "$d" && ../writer "$(printf '%06d %06d' "$seed" "$records")" && rm -f ./*.clean)
    old_status=0
    new_status=0
    (cd "$d" && ../old >old.out 2>old.err) || old_status=$?
    (cd "$d" && ../new >new.out 2>new.err) || new_status=$?
    if [ $old_status = $new_status ] && cmp -s "$d/old.out" "$d/new.out" && cmp -s "$d/old.err" "$d/new.err"; then
      echo "$name, seed $seed: the same ($(wc -l <"$d/new.out") lines, $(wc -l <"$d/new.err") on standard error, status $new_status)"
    else
      echo "$name, seed $seed: DIFFERENT (status $old_status against $new_status)"
      diff "$d/old.out" "$d/new.out" | head -5 || true
      diff "$d/old.err" "$d/new.err" | head -5 || true
      status=1
    fi
  done
done
exit $status
