// The merge's parts: the three-way merge of texts, the line maps, the
// changes found between two templates and skeletons and the conflicts they
// explain, and whole runs on small files.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "job/console_screen.h"
#include "job/generation_job.h"
#include "merge/changes.h"
#include "merge/merge_run.h"
#include "merge/three_way.h"
#include "template/template_map.h"

namespace qm {
namespace {

// Lines joined, each ended by end.
std::string lines(const std::vector<std::string>& parts, const std::string& end = "\r\n") {
  std::string text;
  for (const std::string& part : parts) text += part + end;
  return text;
}

class MergeTest : public ::testing::Test {
 protected:
  // Each test gets a fresh fixture object, so this exists before the test body starts and lasts
  // until it has ended.
  GitLibrary git_;
};

struct MergeCase {
  const char* name;
  // Same order as the arguments of merge_three_way: the common ancestor, the program changed by
  // hand, and the new generation.
  std::vector<std::string> before, edited, now;
  std::vector<std::string> merged;  // without markers' lines when clean
  size_t conflicts;
};

TEST_F(MergeTest, MergesTheTableOfCases) {
  // In the removal case the hand changed only "b", but the generation took out "b" and "c"
  // together, so both lines stand in the conflict. Its last side is empty, which leaves nothing
  // between the ======= and >>>>>>> lines.
  const std::vector<MergeCase> cases = {
      {"apart",
       {"a", "b", "c", "d", "e", "f"},
       {"a", "B by hand", "c", "d", "e", "f"},
       {"a", "b", "c", "d", "e", "F generated"},
       {"a", "B by hand", "c", "d", "e", "F generated"},
       0},
      {"same change on both sides",
       {"a", "b", "c"},
       {"a", "b2", "c"},
       {"a", "b2", "c"},
       {"a", "b2", "c"},
       0},
      {"generation removes what the hand changed",
       {"a", "b", "c", "d"},
       {"a", "b by hand", "c", "d"},
       {"a", "d"},
       {"a", "<<<<<<< edited", "b by hand", "c", "||||||| generated before", "b", "c", "=======",
        ">>>>>>> generated now", "d"},
       1},
      {"generation adds nothing the hand did not",
       {"a", "b"},
       {"a", "b", "hand paragraph"},
       {"a", "b"},
       {"a", "b", "hand paragraph"},
       0},
  };
  for (const MergeCase& c : cases) {
    SCOPED_TRACE(c.name);
    const ThreeWayMerge merged =
        merge_three_way(lines(c.before), lines(c.edited), lines(c.now));
    // The whole text is compared, so the wording of the marker lines and their line ends are
    // checked too.
    EXPECT_EQ(merged.text, lines(c.merged));
    EXPECT_EQ(merged.conflicts.size(), c.conflicts);
  }
}

TEST_F(MergeTest, NotesEachSideOfAConflictAndItsMarkerLine) {
  const ThreeWayMerge merged =
      merge_three_way(lines({"1", "2", "3", "4", "5", "6", "7"}),
                      lines({"1", "2 hand", "3", "4", "5", "6 hand", "7"}),
                      lines({"1", "2 gen", "3", "4", "5", "6 gen", "7"}));
  ASSERT_EQ(merged.conflicts.size(), 2u);
  EXPECT_EQ(merged.conflicts[0].marker_line, 2);
  EXPECT_EQ(merged.conflicts[0].edited, std::vector<std::string>{"2 hand"});
  EXPECT_EQ(merged.conflicts[0].before, std::vector<std::string>{"2"});
  EXPECT_EQ(merged.conflicts[0].now, std::vector<std::string>{"2 gen"});
  // Seven lines of the first conflict and the three lines between them.
  EXPECT_EQ(merged.conflicts[1].marker_line, 2 + 7 + 3);
  EXPECT_EQ(merged.conflicts[1].edited, std::vector<std::string>{"6 hand"});
  const std::vector<std::string_view> text = split_lines(merged.text);
  EXPECT_EQ(text[static_cast<size_t>(merged.conflicts[1].marker_line - 1)], "<<<<<<< edited");
}

TEST_F(MergeTest, KeepsTheProgramsLineEndsAndBytes) {
  // Every marker line of a CR LF program ends in CR LF; odd bytes (code
  // page 437 frames, a tab, blanks at the end) outside the hunks stay.
  const std::string odd = "      * \xB3 box \xB3\t  ";
  const ThreeWayMerge crlf = merge_three_way(lines({odd, "b", "c"}), lines({odd, "b hand", "c"}),
                                             lines({odd, "b gen", "c"}));
  // The two extra characters are the CR LF, so the line is checked together with its end.
  EXPECT_EQ(crlf.text.substr(0, odd.size() + 2), odd + "\r\n");
  size_t lone = 0;
  for (size_t i = 0; i < crlf.text.size(); ++i) {
    // Counts line feeds without a carriage return before them. One marker line written with a bare
    // line feed would be enough to fail.
    if (crlf.text[i] == '\n' && (i == 0 || crlf.text[i - 1] != '\r')) ++lone;
  }
  EXPECT_EQ(lone, 0u) << crlf.text;
  ASSERT_EQ(crlf.conflicts.size(), 1u);

  // A program saved with Unix line ends merges line by line and keeps them.
  const ThreeWayMerge lf = merge_three_way(lines({"a", "b", "c", "d"}),
                                           lines({"a", "b hand", "c", "d"}, "\n"),
                                           lines({"a", "b", "c", "d gen"}));
  // The line ends follow the edited program, even for "d gen", which comes from a generation with
  // CR LF ends.
  EXPECT_EQ(lf.text, lines({"a", "b hand", "c", "d gen"}, "\n"));
  EXPECT_TRUE(lf.conflicts.empty());
}

TEST_F(MergeTest, MapsLinesAcrossADiff) {
  // Line 2 removed, "x" and "y" added after line 3.
  const LineDiff diff = diff_lines(lines({"1", "2", "3", "4"}), lines({"1", "3", "x", "y", "4"}));
  EXPECT_EQ(diff.old_to_new, (std::vector<long>{0, 1, 0, 2, 5}));
  EXPECT_EQ(diff.new_to_old, (std::vector<long>{0, 1, 3, 0, 0, 4}));
  ASSERT_EQ(diff.hunks.size(), 2u);
  EXPECT_EQ(diff.hunks[0].old_start, 2);
  EXPECT_EQ(diff.hunks[0].old_count, 1);
  EXPECT_EQ(diff.hunks[1].new_start, 3);
  EXPECT_EQ(diff.hunks[1].new_count, 2);
}

// A template of the example's kind: two or three fields and their entries.
std::string small_template(const std::string& town_line, bool phone, const std::string& file) {
  std::vector<std::string> parts = {"   Number   @9999@", "   Name     @XXXXXXXXXX@", town_line};
  if (phone) parts.push_back("   Phone    @XXXXXXXX@");
  parts.push_back("$");
  for (const char* name : {"NCUST-NUMBER", "NCUST-NAME", "NCUST-TOWN"}) parts.push_back(name);
  if (phone) parts.push_back("NCUST-PHONE");
  parts.push_back("$");
  parts.push_back("A:" + file);
  parts.push_back("P:1");
  return lines(parts);
}

TEST_F(MergeTest, FindsTheTemplatesAndSkeletonsChanges) {
  // Between the two templates the town caption moves from column 4 to 6 and its field grows from 8
  // to 12 characters, the phone goes, and entry A gets another value.
  const TemplateMap before = map_template(
      small_template("   Town     @XXXXXXXX@", true, "CUSTOMERS"), "old.txt");
  const TemplateMap now = map_template(
      small_template("     Town   @XXXXXXXXXXXX@", false, "CLIENTS"), "new.txt");
  const std::string old_skeleton = lines({"       PROGRAM-ID. X.", "           DISPLAY \"old words\"."});
  const std::string new_skeleton = lines({"       PROGRAM-ID. X.", "           DISPLAY \"new words\"."});
  // SideFiles takes the maps by pointer, so both must still be alive during this call.
  const Changes changes = find_changes(SideFiles{&before, "OLD.QVX", old_skeleton},
                                       SideFiles{&now, "NEW.QVX", new_skeleton});
  std::vector<std::string> found;
  for (const Change& change : changes.list) found.push_back(change.description);
  // The order counts as well as the wording: fields, then screen texts, then entries, then
  // skeleton lines. Removed things are placed by the old file's line, changed ones by the new
  // file's.
  EXPECT_EQ(found, (std::vector<std::string>{
                       "field CUST-TOWN: picture X(8) became X(12) (new.txt:3)",
                       "field CUST-PHONE removed (old.txt:9)",
                       "text \"Town\" moved from row 3, column 4 to row 3, column 6 (new.txt:3)",
                       "text \"Phone\" removed from row 4, column 4 (old.txt:4)",
                       "entry A changed from CUSTOMERS to CLIENTS (new.txt:9)",
                       "skeleton NEW.QVX:2 changed (was OLD.QVX:2)",
                   }));
  // Only names that vanished are listed: the removed field and the old value of entry A. CUST-TOWN
  // changed its picture but still exists, so it is not among them.
  ASSERT_EQ(changes.gone.size(), 2u);
  EXPECT_EQ(changes.gone[0].name, "CUST-PHONE");
  EXPECT_EQ(changes.gone[1].name, "CUSTOMERS");

  // A conflict is explained by the changes that show in its lines.
  Conflict phone;
  // The now side stays empty, as when the generation drops the lines. "MOVE 2 TO X." stands on
  // both other sides and points to no change.
  phone.edited = {"           MOVE 1 TO CUST-PHONE-COUNT.", "           MOVE 2 TO X."};
  phone.before = {"       QMF-CUST-PHONE.", "           MOVE 2 TO X."};
  EXPECT_EQ(explain_conflict(phone, changes), "field CUST-PHONE removed (old.txt:9)");
  Conflict skeleton_line;
  skeleton_line.now = {"           DISPLAY \"new words\"."};
  EXPECT_EQ(explain_conflict(skeleton_line, changes), "skeleton NEW.QVX:2 changed (was OLD.QVX:2)");
  // Where none shows, the candidates are named as such.
  Conflict unknown;
  unknown.now = {"           CONTINUE."};
  // Finding the text at position 0 means the explanation starts with it; the rest of the candidate
  // list is left open.
  EXPECT_EQ(explain_conflict(unknown, changes).rfind("these lines changed with one of: field CUST-TOWN", 0), 0u);
}

TEST_F(MergeTest, TellsAHandEditThatUsesAGoneName) {
  Changes changes;
  changes.gone.push_back(GoneName{"CUST-PHONE", "field CUST-PHONE removed"});
  // Letter case is ignored, and the full stop ends the name.
  EXPECT_NE(gone_name_used("           MOVE SPACES TO cust-phone.", changes), nullptr);
  EXPECT_NE(gone_name_used("           IF CUST-PHONE(1:1) = \"0\"", changes), nullptr);
  // A hyphen belongs to a COBOL name, so a longer name that merely contains the gone one, before
  // or after, is a different name. The parenthesis above does end it.
  EXPECT_EQ(gone_name_used("           MOVE SPACES TO CUST-PHONE-2.", changes), nullptr);
  EXPECT_EQ(gone_name_used("           MOVE SPACES TO OLD-CUST-PHONE.", changes), nullptr);
  // An asterisk in column 7 makes this a COBOL comment line, where the name is not in use.
  EXPECT_EQ(gone_name_used("      * CUST-PHONE is checked by hand", changes), nullptr);
}

TEST_F(MergeTest, MarksFitTheirPiecesInOrder) {
  // Other text may stand between the pieces, here the quoted "CUST", but their order is fixed.
  EXPECT_TRUE(mark_fits(Mark{{"MOVE", "TO QM-NEXT"}, false}, "    MOVE \"CUST\" TO QM-NEXT."));
  EXPECT_FALSE(mark_fits(Mark{{"TO QM-NEXT", "MOVE"}, false}, "    MOVE \"CUST\" TO QM-NEXT."));
  // With the flag set, a prefix before the piece is accepted, but the name must end where the
  // piece does: "-2" after it makes the line a different name.
  EXPECT_TRUE(mark_fits(Mark{{"CUST-NAME"}, true}, "       QMD-CUST-NAME."));
  EXPECT_FALSE(mark_fits(Mark{{"CUST-NAME"}, true}, "       QMD-CUST-NAME-2."));
}

// Whole runs in a scratch directory.
class MergeRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/merge-run-XXXXXX";
    // A fatal failure in SetUp keeps the test body from running, so no test writes files without
    // its directory.
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  void write(const std::string& name, const std::string& data) const {
    // Binary mode keeps CR LF and odd bytes as they are. The temporary stream closes at the end of
    // the statement, so the data is in the file before the next step reads it.
    std::ofstream(path(name), std::ios::binary) << data;
  }
  // A file that is not there reads as empty text, so absence has to be tested with exists instead.
  std::string read(const std::string& name) const {
    std::ifstream in(path(name), std::ios::binary);
    std::stringstream data;
    data << in.rdbuf();
    return data.str();
  }
  // The skeleton and program names are fixed, so a test must write S.QVX and P.CBL itself before
  // it runs the merge.
  MergeRequest request(const std::string& old_template, const std::string& new_template) const {
    MergeRequest r;
    r.from_template = path(old_template);
    r.template_name = path(new_template);
    r.skeleton = path("S.QVX");
    r.program = path("P.CBL");
    return r;
  }

  std::string dir_;
  // The &Z& and &I& line gives statements such as "MOVE SPACES TO CUST-TOWN.", so a field removed
  // from the template also changes the generated program.
  const std::string skeleton_ = lines({"       PROGRAM-ID. &A&.", "P", "1", "  MOVE &Z& TO &I&.", "N", "       END."});
};

TEST_F(MergeRunTest, MergesBothGenerationsMadeInMemory) {
  write("S.QVX", skeleton_);
  const std::string old_template = small_template("   Town     @XXXXXXXX@", true, "CUSTOMERS");
  const std::string new_template =
      small_template("   Town     @XXXXXXXX@", false, "CUSTOMERS") + lines({"5:"});
  write("old.txt", old_template);
  write("new.txt", new_template);
  // The two programs as the generator makes them, the old one edited. The
  // phone field goes from the screen statements and from the field block.
  auto generated = [&](const std::string& data, const std::string& name) {
    ConsoleScreen screen;
    std::string program;
    // EXPECT and not ASSERT, because a fatal assertion returns without a value and this lambda
    // returns a string.
    EXPECT_EQ(run_in_memory(screen, data, name, skeleton_, "S.QVX", &program).exit_status, 0);
    return program;
  };
  const std::string hand_line = "      * kept by hand\r\n";
  // The hand edit is one comment line after everything generated, so it cannot collide with the
  // phone's removal.
  const std::string edited = generated(old_template, "old.txt") + hand_line;
  const std::string expected = generated(new_template, "new.txt") + hand_line;
  // Both sides of the later comparison come from the generator, so this makes sure the expected
  // program really holds a generated field statement.
  ASSERT_NE(expected.find("MOVE SPACES TO CUST-TOWN."), std::string::npos);
  write("P.CBL", edited);

  std::string out, err;
  EXPECT_EQ(run_merge(request("old.txt", "new.txt"), &out, &err), kMergeClean) << out << err;
  // The merged program must equal a fresh generation from the new template plus the hand line,
  // byte for byte.
  EXPECT_EQ(read("P.CBL"), expected);
  EXPECT_EQ(read("P.CBL.orig"), edited);
  // The phone left two separate places in the program, which makes two generated hunks; the added
  // comment is the one hand edit.
  EXPECT_EQ(out, "quellmark-merge: " + path("P.CBL") +
                     ": merged cleanly: 1 hand edit kept, 2 generated hunks changed; the previous "
                     "program is " + path("P.CBL") + ".orig\n");
  // The new template's entry message, as the generator's command line tells it.
  EXPECT_EQ(err, "quellmark-merge: " + path("new.txt") + ": Entry '5:'\nquellmark-merge: " +
                     path("new.txt") + ": Must be supplied in template file\n");

  // Merged again, nothing changes: the program already holds it all.
  write("P.CBL.orig", "");
  out.clear();
  err.clear();
  // With the same template on both sides the generations are equal, and only the hand line sets
  // the program apart.
  MergeRequest again = request("new.txt", "new.txt");
  EXPECT_EQ(run_merge(again, &out, &err), kMergeClean);
  EXPECT_NE(out.find("nothing to merge"), std::string::npos) << out;
  EXPECT_EQ(read("P.CBL"), expected);
  // Still empty, so a run that changes nothing does not replace the backup.
  EXPECT_EQ(read("P.CBL.orig"), "");
}

TEST_F(MergeRunTest, AFailureOnEitherSideWritesNothing) {
  write("S.QVX", skeleton_);
  write("good.txt", small_template("   Town     @XXXXXXXX@", true, "CUSTOMERS"));
  // The town line lacks its closing @. It is the third line of the template, hence the ":3: " in
  // the expected message.
  write("bad.txt", small_template("   Town     @XXXXXXXX", true, "CUSTOMERS"));
  const std::string program = lines({"       PROGRAM-ID. CUSTOMERS.", "      * mine"});
  // The bad template is once the old side and once the new one, and the error must name bad.txt
  // both times.
  for (const auto& [old_name, new_name] : {std::pair{"bad.txt", "good.txt"}, std::pair{"good.txt", "bad.txt"}}) {
    SCOPED_TRACE(old_name);
    write("P.CBL", program);
    std::string out, err;
    EXPECT_EQ(run_merge(request(old_name, new_name), &out, &err), kMergeFailed);
    EXPECT_EQ(err.rfind("quellmark-merge: " + path("bad.txt") + ":3: ", 0), 0u) << err;
    EXPECT_EQ(out, "");
    // The program must be untouched and no backup may appear, whichever side failed.
    EXPECT_EQ(read("P.CBL"), program);
    EXPECT_FALSE(std::filesystem::exists(path("P.CBL.orig")));
  }
  // The program must not be one of the files it is merged from.
  std::string out, err;
  MergeRequest same = request("good.txt", "good.txt");
  // Here the program is the template itself. The merge must refuse, since writing the result would
  // overwrite its own input.
  same.program = path("good.txt");
  EXPECT_EQ(run_merge(same, &out, &err), kMergeFailed);
  EXPECT_NE(err.find("File already open"), std::string::npos) << err;
}

}  // namespace
}  // namespace qm
