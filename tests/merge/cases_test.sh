#!/usr/bin/env bash
# quellmark-merge on the shipped example: a table of template and skeleton
# changes merged into hand-edited programs, each clean merge compiled with
# GnuCOBOL; then a template error on the old side, revisions of a scratch
# git repository, and the command line.
# Usage: cases_test.sh path/to/quellmark-merge path/to/quellmark
set -u
MERGE=$(realpath "$1")
QUELLMARK=$(realpath "$2")
. "$(dirname "$0")/merge_lib.sh"
skip_without cobc python3 git
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Every failure is told at once and counted at the end; the cases go on.
case_name=
failed=()
fail() { failed+=("$case_name"); echo "FAIL [$case_name]: $*"; }

# The changes of the table, each a command on the file it is given.
widen_and_move() {
  replace "$1" '   Postcode         @XXXXXXXX@' '   Postcode         @XXXXXXXXXXXX@'
  replace "$1" '   Credit limit     @' '      Credit limit  @'
}
drop_phone() {
  replace "$1" $'   Telephone        @XXXXXXXXXXXXXXX@\n' $'\n'
  replace "$1" $'NCUST-PHONE\nXA telephone number to call the customer.\n' ''
}
town_to_city() { replace "$1" '   Town             @' '   City             @'; }
new_skeleton_release() {
  replace "$1" 'is in use by another program."' 'is in use by another program: try again later."'
}
hand_paragraph_and_message() {
  replace "$1" '"The data file customers.dat does not exist in"' '"There is no customer file customers.dat in"'
  printf '\r\n       HAND-WRITTEN-NOTE.\r\n           DISPLAY "Edited by hand" LINE 2 POSITION 33.\r\n' >>"$1"
}
hand_message() { replace "$1" '"Customer added."' '"Customer added, thank you."'; }
hand_edit_in_phone_paragraph() {
  replace "$1" $'       QMF-CUST-PHONE.\n' $'       QMF-CUST-PHONE.\n      * The number must have its area code.\n           INSPECT CUST-PHONE REPLACING ALL "/" BY " ".\n'
}
hand_edit_using_phone() {
  replace "$1" $'           MOVE SPACES TO CUST-NAME.\n' $'           MOVE SPACES TO CUST-NAME.\n           MOVE "unknown" TO CUST-PHONE.\n'
}
# Code of the user's own in each of the places the skeleton keeps for it.
hand_hooks() {
  replace "$1" $'       QMU-AFTER-FIELD.\n           CONTINUE.\n' $'       QMU-AFTER-FIELD.\n           IF QM-HERE = "CUST-NAME" AND CUST-NAME = "-"\n               MOVE "A name, please." TO QM-REFUSAL\n           END-IF.\n'
  replace "$1" $'       QMU-AFTER-ENTRY.\n           CONTINUE.\n' $'       QMU-AFTER-ENTRY.\n           MOVE FUNCTION UPPER-CASE(CUST-NAME) TO CUST-NAME.\n'
  replace "$1" $'       QMU-BEFORE-WRITE.\n           CONTINUE.\n' $'       QMU-BEFORE-WRITE.\n           IF CUST-CREDIT > 100000 AND CUST-DISCOUNT > 0\n               MOVE "No discount on a credit this high." TO QM-REFUSAL\n           END-IF.\n'
}
hand_city() { replace "$1" 'DISPLAY "Town             "' 'DISPLAY "City             "'; }
unix_line_ends() { python3 -c 'import sys; p=sys.argv[1]; d=open(p,"rb").read(); open(p,"wb").write(d.replace(b"\r\n", b"\n"))' "$1"; }
nothing() { :; }

# merge_case NAME TEMPLATE_CHANGE SKELETON_CHANGE HAND_EDIT EXPECT [PATTERN]
#
# The program is generated from the shipped example with the shipped
# skeleton and edited by hand; then the template and the skeleton change
# and the merge runs. EXPECT:
#   edits        clean, and exactly the new generation with the same hand edits
#   regenerated  clean, and exactly the new generation
#   conflict     exit 1; every report line holds PATTERN; a textual
#                conflict's line holds its marker
expect_merge() {
  local name=$1 template_change=$2 skeleton_change=$3 hand_edit=$4 expect=$5 pattern=${6:-}
  case_name=$name
  local dir=$work/$name
  mkdir -p "$dir" && cd "$dir" || return
  cp "$SHIPPED_TEMPLATE" old.txt
  cp "$SHIPPED_SKELETON" old.QVX
  regenerate old.txt old.QVX CUSTMAINT.CBL || { fail "no program"; return; }
  $hand_edit CUSTMAINT.CBL || { fail "the hand edit does not apply"; return; }
  cp CUSTMAINT.CBL edited.CBL
  cp old.txt new.txt && $template_change new.txt || { fail "the template change does not apply"; return; }
  cp old.QVX new.QVX && $skeleton_change new.QVX || { fail "the skeleton change does not apply"; return; }
  regenerate new.txt new.QVX expected.CBL || { fail "no new program"; return; }
  case $expect in
    edits) $hand_edit expected.CBL || { fail "the hand edit does not apply anew"; return; } ;;
  esac

  # A dry run reports what the merge will do and writes nothing.
  "$MERGE" --dry-run --from old.txt --from-skeleton old.QVX --skeleton new.QVX new.txt CUSTMAINT.CBL >dry.out 2>dry.err
  local dry_status=$?
  cmp -s CUSTMAINT.CBL edited.CBL || fail "the dry run changed the program"
  [ ! -e CUSTMAINT.CBL.orig ] || fail "the dry run wrote CUSTMAINT.CBL.orig"
  grep -q 'dry run, nothing written\|nothing to write' dry.out || fail "the dry run's summary: $(cat dry.out)"

  "$MERGE" --from old.txt --from-skeleton old.QVX --skeleton new.QVX new.txt CUSTMAINT.CBL >merge.out 2>merge.err
  local status=$?
  [ "$status" = "$dry_status" ] || fail "dry run exit $dry_status, merge exit $status"
  [ ! -s merge.err ] || fail "standard error: $(cat merge.err)"
  [ "$(ls -A | grep -c '^\.CUSTMAINT')" = 0 ] || fail "a temporary file was left: $(ls -A)"
  local summary='merged cleanly: '
  if cmp -s expected.CBL edited.CBL; then
    # Nothing to bring in: the program is left alone.
    summary='already holds every change of the generation; nothing to write'
    [ ! -e CUSTMAINT.CBL.orig ] || fail "CUSTMAINT.CBL.orig written for a program left as it was"
  else
    cmp -s CUSTMAINT.CBL.orig edited.CBL || fail "CUSTMAINT.CBL.orig is not the edited program"
  fi
  case $expect in
    edits | regenerated)
      [ "$status" = 0 ] || { fail "exit $status: $(cat merge.out)"; return; }
      [ "$(wc -l <merge.out)" = 1 ] && grep -q "^quellmark-merge: CUSTMAINT.CBL: $summary" merge.out ||
        fail "the summary: $(cat merge.out)"
      cmp CUSTMAINT.CBL expected.CBL || fail "the merge differs from the new generation$([ "$expect" = edits ] && echo ' with the hand edits')"
      compiles CUSTMAINT.CBL || fail "the merged program does not compile"
      ;;
    conflict)
      [ "$status" = 1 ] || { fail "exit $status, expected 1: $(cat merge.out)"; return; }
      local reports
      reports=$(grep -c ': conflict: ' merge.out)
      [ "$reports" -ge 1 ] || fail "no conflict reported: $(cat merge.out)"
      [ "$(grep -c ': conflict: ' dry.out)" = "$reports" ] || fail "the dry run reported other conflicts"
      grep ': conflict: ' merge.out | grep -v -q -F -- "$pattern" &&
        fail "a report does not name the cause '$pattern': $(cat merge.out)"
      grep -q "^quellmark-merge: CUSTMAINT.CBL: $reports conflicts\? to resolve" merge.out ||
        fail "the summary: $(tail -1 merge.out)"
      local line
      for line in $(sed -n 's/^CUSTMAINT.CBL:\([0-9]*\): conflict: hand edit (.*/\1/p' merge.out); do
        [ "$(sed -n "${line}p" CUSTMAINT.CBL)" = $'<<<<<<< edited\r' ] ||
          fail "line $line holds '$(sed -n "${line}p" CUSTMAINT.CBL)', not the marker"
      done
      for line in $(sed -n 's/^CUSTMAINT.CBL:\([0-9]*\): conflict: the hand edit uses .*/\1/p' merge.out); do
        sed -n "${line}p" CUSTMAINT.CBL | grep -q -F -- "${pattern#*removed}" ||
          sed -n "${line}p" CUSTMAINT.CBL | grep -q CUST-PHONE ||
          fail "line $line does not use the name: $(sed -n "${line}p" CUSTMAINT.CBL)"
      done
      ;;
  esac
}

phone_line=$(grep -n '^NCUST-PHONE' "$SHIPPED_TEMPLATE" | cut -d: -f1)

#            name                 template change  skeleton change       hand edit                     expect
expect_merge field-added          add_email_field  nothing               hand_paragraph_and_message    edits
expect_merge label-and-picture    widen_and_move   nothing               hand_message                  edits
expect_merge field-removed-edited drop_phone       nothing               hand_edit_in_phone_paragraph  conflict "field CUST-PHONE removed (old.txt:$phone_line)"
expect_merge field-removed-used   drop_phone       nothing               hand_edit_using_phone         conflict "the hand edit uses CUST-PHONE, which the new generation no longer has: field CUST-PHONE removed (old.txt:$phone_line)"
expect_merge skeleton-release     nothing          new_skeleton_release  hand_paragraph_and_message    edits
expect_merge same-change          town_to_city     nothing               hand_city                     regenerated
expect_merge unedited             add_email_field  nothing               nothing                       regenerated
expect_merge unix-line-ends       add_email_field  nothing               unix_line_ends                edits
# Code in the user's own paragraphs survives every change above.
expect_merge hooks-field-added    add_email_field  nothing               hand_hooks                    edits
expect_merge hooks-picture        widen_and_move   nothing               hand_hooks                    edits
expect_merge hooks-field-removed  drop_phone       nothing               hand_hooks                    edits
expect_merge hooks-label          town_to_city     nothing               hand_hooks                    edits
expect_merge hooks-skeleton       nothing          new_skeleton_release  hand_hooks                    edits

# The conflict's markers: CR LF like the program's lines, the three sides in
# order, and the edited side holding the hand edit.
case_name=markers
cd "$work/field-removed-edited" && {
  [ "$(grep -c $'^\\(<<<<<<< edited\\|||||||| generated before\\|=======\\|>>>>>>> generated now\\)\r$' CUSTMAINT.CBL)" = 4 ] ||
    fail "the markers: $(grep -n '^[<|=>]\{7\}' CUSTMAINT.CBL | cat -A)"
  sed -n '/^<<<<<<< edited/,/^|||||||/p' CUSTMAINT.CBL | grep -q 'INSPECT CUST-PHONE' ||
    fail "the edited side lacks the hand edit"
  sed -n '/^=======/,/^>>>>>>>/p' CUSTMAINT.CBL | grep -q 'CUST-PHONE' &&
    fail "the side generated now still has the removed field"
  # The dry run names the line of the program as it stood: the first of the
  # edited side.
  line=$(sed -n 's/^CUSTMAINT.CBL:\([0-9]*\): conflict: hand edit (.*/\1/p' dry.out | head -1)
  [ -n "$line" ] && [ "$(sed -n "${line}p" edited.CBL)" = "$(sed -n '/^<<<<<<< edited/{n;p;q}' CUSTMAINT.CBL)" ] ||
    fail "the dry run's line $line is not where the edited side begins"
}

# --- A template error on the old side: the generator's report, nothing written
case_name=old-side-error
dir=$work/old-error && mkdir -p "$dir" && cd "$dir" && {
  cp "$SHIPPED_TEMPLATE" new.txt
  cp "$SHIPPED_SKELETON" RMCBL-I.QVX
  regenerate new.txt RMCBL-I.QVX P.CBL
  cp P.CBL before.CBL
  cp new.txt old.txt && replace old.txt '   Postcode         @XXXXXXXX@' '   Postcode         @XXXXXXXX'
  "$QUELLMARK" --skeleton RMCBL-I.QVX -o unused.CBL old.txt 2>generator.err
  [ -s generator.err ] || fail "the broken template generates"
  "$MERGE" --from old.txt new.txt P.CBL >out 2>err
  status=$?
  [ "$status" = 2 ] || fail "exit $status, expected 2"
  [ "$(cat err)" = "$(sed 's/^quellmark: /quellmark-merge: /' generator.err)" ] ||
    fail "the report '$(cat err)' is not the generator's '$(cat generator.err)'"
  grep -q '^quellmark-merge: old.txt:[1-9][0-9]*: ' err || fail "the report names no line: $(cat err)"
  [ ! -s out ] || fail "standard output: $(cat out)"
  cmp -s P.CBL before.CBL || fail "the program changed"
  [ "$(ls -A | sort | tr '\n' ' ')" = "P.CBL RMCBL-I.QVX before.CBL err generator.err new.txt old.txt out " ] ||
    fail "files: $(ls -A | tr '\n' ' ')"
  # The same error on the new side names the new template.
  "$MERGE" --from new.txt old.txt P.CBL >out 2>err
  [ $? = 2 ] && grep -q '^quellmark-merge: old.txt:[1-9]' err || fail "new side: $(cat err)"
}

# --- Git: the old template, and the skeleton it tracks, from a revision ----
case_name=git
dir=$work/repo && mkdir -p "$dir/forms" && cd "$dir" && {
  git() { command git -c user.name=Test -c user.email=test@example.invalid -c init.defaultBranch=main "$@"; }
  git init -q .
  cp "$SHIPPED_TEMPLATE" forms/customers.txt
  cp "$SHIPPED_SKELETON" forms/RMCBL-I.QVX
  printf '*.txt -text\n*.QVX -text\n' >.gitattributes
  git add . && git commit -q -m 'first form'
  (cd forms && regenerate customers.txt RMCBL-I.QVX CUSTMAINT.CBL)
  hand_message forms/CUSTMAINT.CBL
  cp forms/CUSTMAINT.CBL forms/edited.CBL
  # Changed in the work tree, not committed: the template and the skeleton.
  add_email_field forms/customers.txt
  new_skeleton_release forms/RMCBL-I.QVX
  regenerate forms/customers.txt forms/RMCBL-I.QVX expected.CBL && hand_message expected.CBL
  # From another directory; the skeleton named, the old one from HEAD.
  (cd / && "$MERGE" --from-git HEAD --skeleton "$dir/forms/RMCBL-I.QVX" "$dir/forms/customers.txt" "$dir/forms/CUSTMAINT.CBL") >out 2>err
  status=$?
  [ "$status" = 0 ] || fail "exit $status: $(cat out err)"
  cmp forms/CUSTMAINT.CBL expected.CBL || fail "the merge from HEAD differs from the new generation with the hand edit"
  compiles forms/CUSTMAINT.CBL || fail "the merge from HEAD does not compile"

  # Committed, then merged again from the revision before: the same result.
  git add forms/customers.txt forms/RMCBL-I.QVX && git commit -q -m 'e-mail'
  cp forms/edited.CBL forms/CUSTMAINT.CBL
  (cd forms && "$MERGE" --from-git HEAD~1 --skeleton RMCBL-I.QVX customers.txt CUSTMAINT.CBL) >out 2>err
  [ $? = 0 ] && cmp -s forms/CUSTMAINT.CBL expected.CBL || fail "from HEAD~1: $(cat out err)"
  # Old skeleton from HEAD~1 told apart from the new one: the skeleton's own
  # change is in the merge, so HEAD~1 gave the old one.
  grep -q 'try again later' forms/CUSTMAINT.CBL || fail "the skeleton release is not in the merge"

  # A revision that does not exist, and one without the template.
  cp forms/edited.CBL forms/CUSTMAINT.CBL
  (cd forms && "$MERGE" --from-git no-such-rev --skeleton RMCBL-I.QVX customers.txt CUSTMAINT.CBL) >out 2>err
  [ $? = 2 ] && grep -q '^quellmark-merge: .*no-such-rev' err || fail "a missing revision: $(cat err)"
  cmp -s forms/CUSTMAINT.CBL forms/edited.CBL || fail "a failed merge changed the program"
  cp forms/customers.txt forms/later.txt
  (cd forms && "$MERGE" --from-git HEAD --skeleton RMCBL-I.QVX later.txt CUSTMAINT.CBL) >out 2>err
  [ "$(cat err)" = "quellmark-merge: HEAD:forms/later.txt: File not found" ] || fail "a file the revision lacks: $(cat err)"
}

# --- The command line ------------------------------------------------------
case_name=command-line
cd "$work" && {
  usage_line='Usage: quellmark-merge --from OLD_TEMPLATE [--from-skeleton OLD_SKELETON]'
  "$MERGE" --help >out 2>err
  [ $? = 0 ] && [ "$(head -1 out)" = "$usage_line" ] && [ ! -s err ] || fail "--help: $(head -2 out)"
  for word in --from-git --from-skeleton --skeleton --dry-run '<<<<<<< edited' 'Exit status'; do
    grep -q -F -- "$word" out || fail "the help says nothing of $word"
  done
  "$MERGE" --version >out 2>err
  [ $? = 0 ] && grep -q '^quellmark-merge [0-9]' out || fail "--version: $(cat out)"
  for words in "new.txt P.CBL" "--from old.txt new.txt" "--from a --from-git HEAD new.txt P.CBL" \
               "--from old.txt a b c" "--frm old.txt new.txt P.CBL" "--from"; do
    # shellcheck disable=SC2086
    "$MERGE" $words >out 2>err
    status=$?
    [ "$status" = 2 ] || fail "'$words': exit $status"
    grep -q -F "$usage_line" err && [ "$(head -1 err | cut -c1-17)" = "quellmark-merge: " ] ||
      fail "'$words': $(cat err)"
  done
}

if [ ${#failed[@]} -gt 0 ]; then
  echo "${#failed[@]} failure(s), in: $(printf '%s\n' "${failed[@]}" | sort -u | tr '\n' ' ')"
  exit 1
fi
echo "merge cases: all passed"
