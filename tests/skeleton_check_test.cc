// Tests of the skeleton check: each diagnostic at its line and column, held against a read template;
// the skeleton's declarations, and compiler messages placed at their origin.
#include "check/skeleton_check.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "check/compile_check.h"
#include "generate/generate.h"
#include "generate/provenance.h"
#include "check/template_check.h"
#include "text/line_file.h"

namespace qm {
namespace {

// Gives each line its CRLF, the last one too, because the tests hand over whole file contents and
// a line feed alone does not end a line in these files.
std::string crlf(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// Two fields, two second names, P 1; entry S left empty.
TemplateCheck sample_template(std::string_view y = "0") {
  std::vector<std::string> lines = {"Id: @9@ Name: @XX@", "$", "NID-A", "XOne", "NNAME-B", "XTwo", "$",
                                    "A:FILE", "R:REC", "C:data", "F:Record", "P:1",
                                    "1:22", "2:24", "3:1", "4:2", "5:me"};
  // The value is added as raw text, so a caller can pass something that is no number, such as "N"
  // or "%". With the default "0" a line that begins with Y does not end a field block.
  lines.push_back("Y:" + std::string(y));
  return check_template(crlf(lines), "T.TPL");
}

const char* word(Severity severity) {
  switch (severity) {
    case Severity::Error: return "error";
    case Severity::Warning: return "warning";
    default: return "note";
  }
}

// One skeleton and the findings it must give, in the order in which check_skeleton returns them.
// An empty expected list demands a skeleton without findings.
struct SkeletonCase {
  const char* name;
  std::vector<std::string> skeleton;
  std::vector<std::string> expected;  // "line:column severity" and a piece of the message
};

// Runs each skeleton against the same template and compares the findings one by one. Place and
// severity must match exactly, while the message needs to contain just the expected piece, so its
// wording can grow without breaking the cases.
void run_cases(const std::vector<SkeletonCase>& cases, const TemplateCheck& tpl) {
  for (const SkeletonCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<Diagnostic> got =
        check_skeleton(crlf(c.skeleton), "RMCBL-I.QVX", *tpl.state, tpl.complete);
    std::vector<std::string> shown;
    for (const Diagnostic& d : got) {
      EXPECT_EQ(d.file, "RMCBL-I.QVX");
      shown.push_back(std::to_string(d.line) + ":" + std::to_string(d.column) + " " +
                      word(d.severity) + " " + d.message);
    }
    // The loop below indexes both lists with one counter, so their sizes must agree first. A
    // failure here returns from run_cases, and the cases after it are not run; the printed list
    // shows what was found instead.
    ASSERT_EQ(shown.size(), c.expected.size()) << ::testing::PrintToString(shown);
    for (size_t i = 0; i < shown.size(); ++i) {
      const std::string& want = c.expected[i];
      // The second blank separates place and severity from the message. In "1:13 warning &Q& is"
      // the blanks are at index 4 and 12, so "1:13 warning " is compared as it stands and "&Q& is"
      // is searched for in the rest.
      const size_t split = want.find(' ', want.find(' ') + 1);
      EXPECT_EQ(shown[i].substr(0, split + 1), want.substr(0, split + 1)) << shown[i];
      EXPECT_NE(shown[i].find(want.substr(split + 1)), std::string::npos) << shown[i];
    }
  }
}

TEST(CheckSkeleton, Diagnostics) {
  const TemplateCheck tpl = sample_template();
  // Findings that depend on the template are made only for one read to its end, so an incomplete
  // sample would make many cases below fail for the wrong reason.
  ASSERT_TRUE(tpl.complete);
  std::vector<std::string> long_block = {"1"};
  for (int i = 0; i < 56; ++i) long_block.push_back("       DISPLAY &I&.");
  long_block.push_back("N");
  // The two cases with "   A & B &A&" show the same text read in two ways. Outside a block the
  // ampersand at column 6 opens nothing, so the macro at column 10 is left as written. Inside a
  // block that ampersand takes the blank as its code and swallows the B after it, and &A& is then
  // read normally. Columns count from 1, and column 0 means the whole line.
  const std::vector<SkeletonCase> cases = {
      {"clean", {"       FD  &A&.", "1   every field", "??         05 &I& PIC &E&.", "N", "P", "B",
                 "X", "  &Y&", "X"}, {}},
      {"code outside the macro table", {"       MOVE &Q& TO X."},
       {"1:13 warning &Q& is not a macro: code 'Q' gives nothing"}},
      {"plain line whose first ampersand opens nothing", {"   A & B &A&"},
       {"1:10 warning this macro stays as written: a line outside a block is expanded only when "
        "its first ampersand (column 6) opens a macro"}},
      {"lone ampersand in a block swallows a character", {"1", "   A & B &A&", "N"},
       {"2:6 warning this ampersand takes ' ' as a macro code, which gives nothing, and drops the 'B'"}},
      {"ampersand at the end of an expanded line", {"   &A& &"},
       {"1:8 warning an ampersand at the end of the line is dropped"}},
      {"field macro outside a block", {"       DISPLAY &I&."},
       {"1:16 warning &I& outside a field block fills in the field at which the last block stopped"}},
      {"empty entry, reported once", {"       PROGRAM-ID. &S&.", "      * &S&"},
       {"1:20 warning &S& fills in entry S, which the template leaves empty"}},
      {"block without terminator", {"P", "1", "   x"},
       {"2:1 error the block opened here has no terminator line"}},
      {"directive on the last line", {"C"}, {"1:1 error the block opened here has no terminator"}},
      {"X block without terminator", {"X", "  x"}, {"1:1 error the block opened here has no terminator"}},
      {"X-block line shorter than two characters", {"X", "  a", "", "X"},
       {"3:1 error an X-block line needs at least two characters"}},
      {"X-block line loses its first two characters", {"X", "??MOVE", "X"},
       {"2:1 warning Quellmark replaces the first two characters of an X-block line by blanks: \"??\" is lost"}},
      {"conditional line outside a block", {"??     MOVE"},
       {"1:1 warning a conditional line outside any field block is copied as it stands"}},
      {"terminator letters outside a block", {"N", "Y"},
       {"1:1 warning a line that begins with N outside any block", "2:1 warning a line that begins with Y"}},
      {"percent sign at the top level", {"%  x"}, {"1:1 error a line that begins with a percent sign"}},
      {"percent sign in a block", {"1", "   a", "%", "N"},
       {"3:1 error a block line that begins with a percent sign"}},
      {"percent sign as second character of an X line", {"X%", "  a", "X"},
       {"1:2 error a percent sign as second character"}},
      {"block longer than 55 lines", long_block,
       {"57:1 error a block holds at most 55 lines; this is line 56 of the block opened on line 1"}},
      {"line after a directive looks like a terminator", {"1", "N", "   a", "N"},
       {"2:1 warning the line after a block directive always belongs to the block"}},
      {"Y line in a block while entry Y is 0", {"1", "   a", "Y", "   b", "N"},
       {"3:1 warning a line that begins with Y ends a field block only when entry Y is N or a "
        "number other than 0; entry Y is \"0\""}},
      {"digit terminator beyond the fields", {"1", "   a", "5"},
       {"3:1 warning the block runs to field 5, but the template names only 2 fields"}},
      {"X terminator beyond the second names", {"X", "  a", "X3"},
       {"3:2 warning the block runs to entry 3, but the template has only 2 X lines"}},
      {"line too long for a text", {"   a", std::string(40000, 'x')},
       {"2:0 error a line longer than 32767 characters"}},
  };
  run_cases(cases, tpl);
}

TEST(CheckSkeleton, EntryYAsTheBlocksReadIt) {
  // Entry Y changes what the same skeleton line means: "Y" closes the block here, while with Y at
  // 0 it is reported as a line that ends nothing.
  run_cases({{"Y of 2 ends a block", {"1", "   a", "Y"}, {}},
             {"Z starts after field Y", {"Z", "   a", "N"}, {}}},
            sample_template("2"));
  run_cases({{"Y as N ends a block", {"1", "   a", "Y"}, {}}}, sample_template("N"));
  // A Y that is no number is read by the Z directive and the Y terminator.
  run_cases({{"Z and Y lines read a Y of %", {"Z", "   a", "Y", "N"},
              {"1:1 error this line reads entry Y, which is no number: Quellmark stops here with "
               "\"Type mismatch\"",
               "3:1 error this line reads entry Y"}}},
            sample_template("%"));
}

TEST(CheckSkeleton, WhatTheDispatchAloneFindsIsReported) {
  // A first field of ten thousand million cannot be counted up to: the
  // generator's own run stops, at the terminator line.
  const TemplateCheck tpl = sample_template("1E10");
  // The last argument says that the template was not read to its end, which silences the findings
  // held against the template. What remains is the error at which the generator's own run stops.
  const std::vector<Diagnostic> got =
      check_skeleton(crlf({"Z", "   a", "N"}), "RMCBL-I.QVX", *tpl.state, false);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].line, 3);
  EXPECT_EQ(got[0].severity, Severity::Error);
  EXPECT_EQ(got[0].message, "Quellmark stops here with \"Overflow\"");
}

TEST(CheckSkeleton, MacroCodesAreTheExpansionsCodes) {
  // Every member filled, field 2 current, so that each code in the table
  // gives something and every other code nothing.
  GeneratorState state;
  // Slots 1 to 4 are filled, so the current field 2 and its neighbours on both sides have values.
  // An empty result below can then come only from an unknown code, not from an empty member.
  for (int i = 1; i <= 4; ++i) {
    ScreenField& field = state.fields[i];
    field.picture = "99";
    field.length = 2;
    field.row_text = " 1";
    field.column_text = " 1";
    field.name = "F";
    state.second_names[i] = "S";
  }
  state.field_count = 3;
  Entries& e = state.entries;
  for (Text* entry : {&e.entry_A, &e.entry_R, &e.entry_C, &e.entry_S, &e.entry_F, &e.entry_1,
                      &e.entry_2, &e.entry_3, &e.entry_4, &e.entry_5}) {
    *entry = "E";
  }
  // The counter is an int, since an unsigned char could not reach 256 and the loop would not end.
  // The ampersand is left out because "&&&" does not hold a code between two ampersands.
  for (int c = 1; c < 256; ++c) {
    if (c == '&') continue;
    const std::string line = std::string("&") + static_cast<char>(c) + "&";
    // This ties the check's list of codes to the expansion itself: a code added to one of them and
    // not to the other fails here. The line is nothing but the macro, so any output must come from
    // its code.
    const bool known = is_macro_code(static_cast<char>(c));
    EXPECT_EQ(!expand_macros(line, state, 2).empty(), known) << "code " << c;
  }
}

TEST(CheckSkeleton, NothingIsHeldAgainstATemplateNotReadToItsEnd) {
  // The text ends before the "$" line that closes the layout, so the read stops with complete at
  // false while state can still be used.
  const TemplateCheck broken = check_template("Title\r\n", "T.TPL");
  ASSERT_FALSE(broken.complete);
  const std::vector<Diagnostic> got =
      check_skeleton(crlf({"   &S&", "1", "   a", "9"}), "RMCBL-I.QVX", *broken.state, broken.complete);
  EXPECT_TRUE(got.empty());
}

// A skeleton that declares every rule, and uses entries 3 and 4.
const std::vector<std::string> kDeclaring = {
    "      *CHECK compile cobc-compile {source} {program}",
    "      *CHECK require A P>=1 1 2 3 4",
    "      *CHECK cobol-names A",
    "      *CHECK no-quote X F",
    "      *CHECK rows 1 2",
    "      *CHECK text-width X 20",
    "      *CHECK name-length 10",
    "      *CHECK name-prefix QM",
    "      *CHECK picture-length 12",
    "      *CHECK picture-refuse B 0 / P",
    "       FD  &A&.",
    "           88  BACK VALUE &3&.",
    "           88  CANCEL VALUE &4&.",
};

// A clean template for it: rows 1 to 3 drawn, entries on lines 9 to 15.
std::vector<std::string> clean_template() {
  return {"Id: @9999@", "Name: @XXXXXX@", "", "$", "NID-A", "XThe key", "NNAME-B", "$",
          "A:FILE-A", "F:Item", "P:1", "1:4", "2:5", "3:1001", "4:1010"};
}

struct RuleCase {
  const char* name;
  int line;               // the template line replaced (from 1), 0: none
  std::string text;       // its new text; with line 0 and text empty, nothing changes
  std::string expected;   // "line:column severity" and a piece of the message; empty: clean
  // Replacing one line can break two things: with entry 1 at 2, the text "Name: " and the field
  // beside it both stand on the kept row.
  size_t count = 1;       // findings; the first is the expected one
};

TEST(SkeletonRules, OneMistakeEach) {
  const std::vector<RuleCase> cases = {
      {"clean", 0, "", ""},
      {"quotation mark in a help text", 6, "XThe \"key\"", "6:6 error a double quotation mark in X line 1"},
      {"quotation mark in entry F", 10, "F:It\"em", "10:5 error a double quotation mark in entry F"},
      {"P of 0", 11, "P:0", "11:3 error entry P is 0: S.QVX needs at least 1 key field"},
      {"text and field on the menu row", 12, "1:2", "2:1 error the text \"Name: \" stands on row 2, which S.QVX keeps", 2},
      {"text and field on the message row", 13, "2:1", "1:1 error the text \"Id: \" stands on row 1, which S.QVX keeps", 2},
      {"a row that is no row", 12, "1:30", "12:3 error entry 1 is the screen row that S.QVX keeps for itself"},
      {"help wider than shown", 6, "XThe customer number, five digits", "6:22 warning X line 1 has 32 characters: the program shows the first 20"},
      {"name too long", 7, "NNAME-IS-LONG", "7:12 error name of field 2: a name of 12 characters: S.QVX takes names of at most 10"},
      {"name with the skeleton's prefix", 7, "Nqm-name", "7:2 error name of field 2: qm-name begins with QM"},
      {"entry 3 missing", 14, ";", "8:0 error entry 3 is not set, and S.QVX needs it"},
      {"entry 4 blank", 15, "4:  ", "15:3 error entry 4 is empty, and S.QVX needs it"},
      {"entry A no COBOL name", 9, "A:FILE A", "9:7 error entry A is a name in the program: a blank in the name"},
      {"picture too long", 2, "Name: @X(20)XXXXXXXX@", "2:20 error picture of field 2 has 13 characters: S.QVX holds a picture in at most 12"},
      {"insertion character", 1, "Id: @99/99@", "1:8 error picture \"99/99\" of field 1 cannot be typed into: '/'"},
  };
  const std::string skeleton = crlf(kDeclaring);
  std::vector<Diagnostic> problems;
  // The declarations are read once and serve all cases; just the template changes. The list of
  // problems shows that each line of kDeclaring was understood, since a misread rule would make
  // its case pass or fail for no reason.
  const SkeletonRules rules = read_skeleton_rules(skeleton, "S.QVX", &problems);
  ASSERT_TRUE(rules.declared);
  EXPECT_TRUE(problems.empty()) << problems.front().message;
  const std::vector<Text> skeleton_lines = read_lines(skeleton);
  for (const RuleCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> lines = clean_template();
    if (c.line > 0) lines[static_cast<size_t>(c.line - 1)] = c.text;
    const TemplateCheck check = check_template(crlf(lines), "T.TPL");
    ASSERT_TRUE(check.complete);
    const std::vector<Diagnostic> got = check_skeleton_rules(rules, check, "S.QVX", skeleton_lines);
    if (c.expected.empty()) {
      // The text after << is evaluated only when the expectation fails, so front() is called only
      // on a list that has an element.
      EXPECT_TRUE(got.empty()) << got.front().message;
      continue;
    }
    ASSERT_EQ(got.size(), c.count) << got.back().message;
    const Diagnostic& d = got.front();
    const std::string shown = std::to_string(d.line) + ":" + std::to_string(d.column) + " " +
                              (d.severity == Severity::Error ? "error" : "warning") + " " + d.message;
    // Cuts before the second blank, so the prefix holds place and severity, as in "11:3 error",
    // and the piece begins right after it.
    const size_t split = c.expected.find(' ', c.expected.find(' ') + 1);
    EXPECT_EQ(shown.substr(0, split), c.expected.substr(0, split));
    EXPECT_NE(shown.find(c.expected.substr(split + 1)), std::string::npos) << shown;
    EXPECT_EQ(d.file, "T.TPL");
    // Every finding names what the skeleton says: a note in the skeleton.
    ASSERT_FALSE(d.notes.empty());
    // The first note may also point into the template itself, so both file names are accepted.
    EXPECT_TRUE(d.notes.front().file == "S.QVX" || d.notes.front().file == "T.TPL");
  }
}

TEST(SkeletonRules, WithoutDeclarationsOnlyTheGeneralChecks) {
  const std::string skeleton = crlf({"       FD  &A&.", "           88  BACK VALUE &3&."});
  const SkeletonRules rules = read_skeleton_rules(skeleton, "S.QVX");
  EXPECT_FALSE(rules.declared);
  std::vector<std::string> lines = clean_template();
  lines[10] = "P:0";
  lines[5] = "XThe \"key\"";
  const TemplateCheck check = check_template(crlf(lines), "T.TPL");
  EXPECT_TRUE(check_skeleton_rules(rules, check, "S.QVX", read_lines(skeleton)).empty());
}

TEST(SkeletonRules, MalformedDeclarationsAreReported) {
  std::vector<Diagnostic> problems;
  const SkeletonRules rules = read_skeleton_rules(
      crlf({"      *CHECK rows Q", "      *CHECK name-length many", "      *CHECK colour red",
            "      *CHECK compile cc", "      *CHECKED not a declaration"}),
      "S.QVX", &problems);
  // Five lines give four problems: "*CHECKED" is another word than "*CHECK", so the last line is
  // an ordinary comment of the skeleton and is passed over in silence.
  ASSERT_EQ(problems.size(), 4u);
  for (size_t k = 0; k < problems.size(); ++k) {
    EXPECT_EQ(problems[k].line, static_cast<long>(k) + 1);
    EXPECT_EQ(problems[k].severity, Severity::Warning);
  }
  EXPECT_NE(problems[2].message.find("unknown declaration \"colour\""), std::string::npos);
  // A declaration that is refused leaves its rule empty, as if it had not been written; nothing of
  // it is kept in part.
  EXPECT_TRUE(rules.rows.keys.empty());
  EXPECT_TRUE(rules.compile.empty());
}

TEST(SkeletonRules, TheShippedSkeletonsDeclareTheirRules) {
  for (const char* name : {"RMCBL-I.QVX", "CSV-OUT.QVX", "CSV-IN.QVX"}) {
    SCOPED_TRACE(name);
    std::string data;
    // Opened in binary mode so that the CRLF line ends reach read_skeleton_rules unchanged on
    // every platform.
    FILE* f = std::fopen((std::string(QUELLMARK_BUILD_DIR) + "/" + name).c_str(), "rb");
    ASSERT_NE(f, nullptr);
    char buffer[65536];
    // Reads blocks of up to 65536 bytes and appends just the n bytes received; fread returns 0 at
    // the end of the file, which ends the loop.
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) data.append(buffer, n);
    std::fclose(f);
    std::vector<Diagnostic> problems;
    const SkeletonRules rules = read_skeleton_rules(data, name, &problems);
    EXPECT_TRUE(problems.empty());
    EXPECT_EQ(rules.compile.front(), "cobc-compile");
    EXPECT_EQ(rules.name_length.number, 26);
    EXPECT_EQ(rules.name_prefixes, std::vector<std::string>{"QM"});
    // The refused symbols are kept as one string without the blanks between them, in the order of
    // the declaration.
    EXPECT_EQ(rules.picture_refuse.keys, "B0/P");
  }
}

// The provenance of a generation, and compiler messages placed by it.
TEST(CompileOrigin, MessagesAtTheTemplateValueOrTheSkeletonLine) {
  const std::string tpl = crlf({"Id: @9999@ Say", "$", "NID-A", "XKey help", "$", "A:FILE-A", "3:10O1"});
  const TemplateCheck check = check_template(tpl, "T.TPL");
  ASSERT_TRUE(check.complete);
  const std::vector<std::string> skeleton = {
      "       IDENTIFICATION DIVISON.",  // 1: broken in the skeleton itself
      "       FD  &A&.",                  // 2
      "P",                                // 3
      "1",                                // 4
      "           05  &I& PIC &E&.",     // 5
      "N",                                // 6
      "X1",                               // 7
      "             MOVE \"&Y&\" TO H.",  // 8
      "X",                                // 9
      "           88  BACK VALUE &3&.",  // 10
  };
  const std::string skeleton_data = crlf(skeleton);
  // dispatch_skeleton may change the state it is given, so each of the two runs gets its own copy
  // of the checked one and both start alike.
  GeneratorState state = *check.state;
  std::string program;
  ProvenanceLog log;
  auto in = InputLineFile::from_text(skeleton_data, "S.QVX");
  auto out = OutputLineFile::to_text(&program);
  dispatch_skeleton(&state, *in, *out, &log);
  out->close();
  // The same bytes as a generation without the log.
  GeneratorState plain_state = *check.state;
  std::string plain;
  auto in2 = InputLineFile::from_text(skeleton_data, "S.QVX");
  auto out2 = OutputLineFile::to_text(&plain);
  dispatch_skeleton(&plain_state, *in2, *out2);
  out2->close();
  // Keeping the log must not change a byte of the program; otherwise the line numbers it records
  // would not fit a program generated without it.
  EXPECT_EQ(program, plain);

  const std::vector<Text> program_lines = read_lines(program);
  ASSERT_EQ(program_lines.size(), 7u);  // 2 plain, 2 literals, 1 block, 1 X block, 1 plain
  const std::string output =
      "program.CBL:1: error: syntax error, unexpected Identifier, expecting DIVISION\n"
      "program.CBL: in paragraph 'X':\n"
      "program.CBL:4: warning: literal 'Say' is odd\n"
      "program.CBL:5: error: syntax error, unexpected '9999'\n"
      "program.CBL:7: error: syntax error, unexpected Identifier\n"
      "other.CBL:7: error: not ours\n";
  const std::vector<CompilerMessage> messages = parse_compiler_output(output, "program.CBL");
  // Two of the six output lines are dropped: "in paragraph" carries no line number, and other.CBL
  // is not the program that was asked for.
  ASSERT_EQ(messages.size(), 4u);
  struct Want {
    std::string file;
    long line, column;
    Severity severity;
  };
  const Want wants[] = {
      {"S.QVX", 1, 0, Severity::Error},    // no template value on the line
      {"T.TPL", 1, 12, Severity::Warning}, // the literal "Say"
      {"T.TPL", 1, 6, Severity::Error},    // the picture, which the message names
      {"T.TPL", 7, 3, Severity::Error},    // entry 3's value
  };
  const std::vector<Text> skeleton_lines = read_lines(skeleton_data);
  for (size_t k = 0; k < messages.size(); ++k) {
    SCOPED_TRACE(k);
    const Diagnostic d = place_compiler_message(messages[k], check, "S.QVX", skeleton_lines, program_lines,
                                                "program.CBL", log);
    EXPECT_EQ(d.file, wants[k].file);
    EXPECT_EQ(d.line, wants[k].line);
    EXPECT_EQ(d.column, wants[k].column);
    EXPECT_EQ(d.severity, wants[k].severity);
    ASSERT_FALSE(d.notes.empty());
    EXPECT_EQ(d.notes.front().file, "program.CBL");
    EXPECT_EQ(d.notes.front().line, messages[k].line);
    EXPECT_EQ(d.notes.front().source, program_lines[static_cast<size_t>(messages[k].line - 1)]);
  }
  LineOrigin help;
  ASSERT_TRUE(log.find(6, &help));
  EXPECT_EQ(help.kind, LineOrigin::Kind::XBlock);
  EXPECT_EQ(help.skeleton_line, 8);
  EXPECT_EQ(help.item, 1);
}

}  // namespace
}  // namespace qm
