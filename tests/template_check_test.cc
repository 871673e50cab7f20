// Tests of the template check: pictures, COBOL words, each diagnostic at its place, the preview.
#include "check/template_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "check/preview.h"

namespace qm {
namespace {

// Adds CRLF after each line, so an empty list gives an empty text and "" gives an empty line. The
// layout cases use such lines to move text down the screen.
std::string crlf(std::initializer_list<std::string_view> lines) {
  std::string text;
  for (std::string_view line : lines) {
    text += line;
    text += "\r\n";
  }
  return text;
}

const char* word(Severity severity) {
  switch (severity) {
    case Severity::Error: return "error";
    case Severity::Warning: return "warning";
    default: return "note";
  }
}

// Each diagnostic as "line:column severity" followed by its message.
std::vector<std::string> places(const std::vector<Diagnostic>& diagnostics) {
  // Turns the findings into plain strings, so that a failed comparison can print the whole list
  // and two checks of a template can be compared.
  std::vector<std::string> out;
  for (const Diagnostic& d : diagnostics) {
    out.push_back(std::to_string(d.line) + ":" + std::to_string(d.column) + " " + word(d.severity) +
                  " " + d.message);
  }
  return out;
}

// Expected rows are "line:column severity" and a piece of the message.
void expect_diagnostics(const std::vector<Diagnostic>& diagnostics,
                        const std::vector<std::string>& expected) {
  const std::vector<std::string> got = places(diagnostics);
  // The loop needs lists of equal length. A failure returns from this helper alone, so the
  // caller's loop goes on with its next case.
  ASSERT_EQ(got.size(), expected.size()) << ::testing::PrintToString(got);
  for (size_t i = 0; i < got.size(); ++i) {
    const std::string& want = expected[i];
    // The blank after the severity splits the row. A row without a message has no second blank:
    // split is then npos, place is the whole row and the piece is empty, which any message
    // contains.
    const size_t split = want.find(' ', want.find(' ') + 1);
    const std::string place = want.substr(0, split);
    const std::string piece = split == std::string::npos ? "" : want.substr(split + 1);
    // The blank is part of the comparison, so the severity must end where the expected one does.
    EXPECT_EQ(got[i].substr(0, place.size() + 1), place + " ") << got[i];
    EXPECT_NE(got[i].find(piece), std::string::npos) << got[i] << "\n  wants: " << piece;
  }
}

// A layout, a field list and entries, each "$" line added.
std::string sections(std::initializer_list<std::string_view> layout,
                     std::initializer_list<std::string_view> list,
                     std::initializer_list<std::string_view> entries) {
  return crlf(layout) + "$\r\n" + crlf(list) + "$\r\n" + crlf(entries);
}

TEST(CheckPicture, ValidPicturesAndTheirWidth) {
  struct Case {
    std::string_view picture;
    int width;
    std::string_view shown;
  };
  // The width counts screen columns, not characters of the picture. S9(3)V99 has 8 characters, but
  // S and V take no column here, so five digits remain; 999PP is three wide for the same reason. A
  // count repeats the symbol before it, so 9(3),(2) is shown as 999 and two commas. CR and DB take
  // two columns each, and lower-case letters of a numeric picture are shown as capitals.
  const Case cases[] = {
      {"99999", 5, "99999"},        {"9(5)", 5, "99999"},          {"X(3)XX", 5, "XXXXX"},
      {"S9(3)V99", 5, "99999"},     {"ZZZ9.99DB", 9, "ZZZ9.99DB"}, {"999PP", 3, "999"},     {"ZZ9.99", 6, "ZZ9.99"},       {"***9", 4, "***9"},
      {"$$$,$$9.99", 10, "$$$,$$9.99"}, {"+++9", 4, "+++9"},       {"999-", 4, "999-"},
      {"9(4)CR", 6, "9999CR"},      {"99/99/99", 8, "99/99/99"},   {"XXBXX", 5, "XXBXX"},
      {"A(2)9", 3, "AA9"},          {"Z.", 2, "Z."},               {"9(3),(2)", 5, "999,,"},          {"PP99", 2, "99"},             {"zz9", 3, "ZZ9"},
      {std::string_view("XXXXXXXXXXXXXXXXXXXXXXXXXXXXXX"), 30, "XXXXXXXXXXXXXXXXXXXXXXXXXXXXXX"},
      // The length of a picture string is the skeleton's rule, not COBOL's.
      {std::string_view("XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX"), 40, "XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.picture));
    const PictureCheck check = check_picture(c.picture);
    EXPECT_EQ(check.error, "");
    EXPECT_EQ(check.width, c.width);
    EXPECT_EQ(check.shown, c.shown);
  }
}

TEST(CheckPicture, FaultsAndWhereTheyAre) {
  struct Case {
    std::string_view picture;
    size_t index;
    std::string_view piece;
  };
  // The index counts from 0 and names the character at fault. In 9(3)(2) the second parenthesis is
  // at index 4, and in 9(3)CRDB the C of the sign that does not end the picture is also at 4. A
  // fault of the whole picture, such as 19 digits or no place for data, has index 0.
  const Case cases[] = {
      {"", 0, "empty picture"},
      {"9 9", 1, "blank"},
      {"xxx", 0, "lower-case 'x'"},
      {"99Q", 2, "'Q' is not a picture symbol"},
      {"9(5", 1, "without its ')'"},
      {"(5)", 0, "must follow a picture symbol"},
      {"9()", 2, "digits"},
      {"9(0)", 2, "count of 0"},
      {"9(3)(2)", 4, "must follow"},
      {"9)", 1, "without its '('"},
      {"9S9", 1, "S must be the first"},
      {"S9S", 2, "more than one S"},
      {"9V9V9", 3, "more than one V"},
      {"9V9.9", 3, "both V and a decimal point"},
      {"9Z9", 1, "after a 9"},
      {"Z*9", 1, "both Z and *"},
      {"X9V", 2, "cannot stand in a picture of text"},
      {"AZ", 1, "cannot stand in a picture of text"},
      {"+9-", 2, "both + and -"},
      {"9+9", 1, "start or at the end"},
      {"9(3)CRDB", 4, "must end the picture"},
      {"+9CR", 2, "more than one sign"},
      {"CR(2)", 2, "takes no repetition count"},
      {"9$", 1, "after the digits"},
      {"+(6)*", 4, "after a floating string"},
      {"$$Z9", 2, "after a floating string"},
      {"VZ9", 2, "a 9 after a Z or *"},
      {"9(19)", 0, "more than 18 digits"},
      {"BB", 0, "no place for data"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.picture));
    const PictureCheck check = check_picture(c.picture);
    EXPECT_NE(check.error.find(c.piece), std::string::npos) << check.error;
    EXPECT_EQ(check.error_index, c.index);
    // What cannot be trusted shows as drawn.
    EXPECT_EQ(check.shown, c.picture);
  }
}

TEST(CheckCobolWord, Rules) {
  struct Case {
    std::string_view name;
    std::string_view piece;  // empty: a valid word
    size_t index;
  };
  // The index is again from 0. The name of 31 letters is marked at index 30, its first letter too
  // many, and "CUST-" at 4, its last hyphen. Reserved words are found whatever their case, so
  // "move" is reported as MOVE.
  const Case cases[] = {
      {"CUST-NUMBER", "", 0},
      {"cust-name2", "", 0},
      {"A", "", 0},
      {"", "no name", 0},
      {"-CUST", "begin with a hyphen", 0},
      {"CUST-", "end with a hyphen", 4},
      {"123", "at least one letter", 0},
      {"CUST NAME", "a blank in the name", 4},
      {"CUST  ", "", 0},  // the blanks after a name are only more blanks in the program
      {" CUST", "a blank in the name", 0},
      {"CUST_NAME", "'_' cannot stand", 4},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZABCDE", "at most 30", 30},
      {"move", "MOVE is a reserved word", 0},
      {"DATE", "reserved", 0},
      // Missing from the list written by hand: the compiler's own has them.
      {"ID", "reserved", 0},      {"CLASS", "reserved", 0},  {"DEFAULT", "reserved", 0},
      {"COLOR", "reserved", 0},   {"CURSOR", "reserved", 0}, {"FUNCTION", "reserved", 0},
      // Context sensitive: names outside their own statements.
      {"ACTION", "", 0},          {"TITLE", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    const WordCheck check = check_cobol_word(c.name);
    // A valid word is held to its empty error alone; the 0 in its row is just a filler and is not
    // compared.
    if (c.piece.empty()) {
      EXPECT_EQ(check.error, "");
    } else {
      EXPECT_NE(check.error.find(c.piece), std::string::npos) << check.error;
      EXPECT_EQ(check.error_index, c.index);
    }
  }
}

// text is a whole template, mostly built by sections, and expected lists all findings in order; an
// empty list demands a template without any.
struct TemplateCase {
  const char* name;
  std::string text;
  std::vector<std::string> expected;  // "line:column severity" and a piece of the message
};

TEST(CheckTemplate, LayoutDiagnostics) {
  // After 76 blanks the at sign stands at column 77, and that is where the field begins on the
  // screen. Six characters take it to column 82, and the finding is placed at 81, the first column
  // past the border.
  const std::string wide(76, ' ');
  const std::vector<TemplateCase> cases = {
      {"clean", sections({"Code: @9999@"}, {"NCODE-A"}, {"A:FILE"}), {}},
      {"field past column 80", sections({wide + "@XXXXXX@"}, {"NNAME-A"}, {}),
       {"1:81 error field 1 runs to column 82, past the 80 columns"}},
      {"literal past column 80", sections({std::string(79, ' ') + "ABC"}, {}, {}),
       {"1:81 error the text \"ABC\" runs to column 82"}},
      {"below row 25", sections({"", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "",
                                 "", "", "", "", "", "", "", "", "", ";c", "  Total @99@"},
                                {"NTOTAL-A"}, {}),
       {"27:3 error the text \"Total \" stands on row 26, below the 25 rows",
        "27:9 error field 1 stands on row 26"}},
      {"repetition count widens a field over the next text",
       sections({"@9(9)@ Town"}, {"NCOUNT-A"}, {}),
       {"1:1 warning field 1 is 9 characters wide on the screen but its picture has 4",
        "1:8 error the text \"Town\" (columns 8 to 11) overlaps field 1 (columns 1 to 9)"}},
      {"bad picture points at its character", sections({"Id: @99Q9@"}, {"NID-A"}, {}),
       {"1:8 error picture \"99Q9\" of field 1: 'Q' is not a picture symbol"}},
      {"empty picture", sections({"@@"}, {"NA-A"}, {}), {"1:2 error picture \"\" of field 1: an empty picture"}},
      {"cut at 25 characters", sections({"  ABCDEFGHIJKLMNOPQRSTUVWXYZ"}, {}, {}),
       {"1:28 note the text is cut after 25 characters; what follows is a literal of its own"}},
      {"several cuts, one note", sections({std::string(70, '-')}, {}, {}),
       {"1:26 note the text is cut after 25 characters at columns 26 and 51; each piece"}},
      {"cuts on several lines, one note with the count",
       sections({std::string(70, '-'), "", std::string(30, '=')}, {}, {}),
       {"1:26 note the text is cut after 25 characters in 3 places on 2 lines, the first here"}},
      {"25 characters ending the line are not cut",
       sections({"ABCDEFGHIJKLMNOPQRSTUVWXY   ", "ABCDEFGHIJKLMNOPQRSTUVWXY@9@"}, {"NA-A"}, {}), {}},
      {"quotation mark and tab", sections({"Say \"hi\"", "A\tB"}, {}, {}),
       {"1:5 error a double quotation mark", "2:2 warning a tab counts as one column"}},
      {"UTF-8 character", sections({"Stra\xc3\x9f" "e @XX@"}, {"NSTREET"}, {}),
       {"1:5 warning a character of more than one byte"}},
      {"unclosed field: reported, then read on",
       sections({"Open @999", "Next @9Q@"}, {"NOPEN-A", "NNEXT-A"}, {}),
       {"1:6 error a field without its closing at sign", "2:8 error picture \"9Q\" of field 2"}},
      {"lone dollar after blanks", sections({"Title", "   $"}, {}, {}),
       {"2:4 warning a $ after blanks does not end the screen layout"}},
  };
  for (const TemplateCase& c : cases) {
    SCOPED_TRACE(c.name);
    // No rules are passed here, so these are the findings that hold for any skeleton.
    expect_diagnostics(check_template(c.text, "T.TPL").diagnostics, c.expected);
  }
}

// The shipped screen program's rules, as RMCBL-I.QVX declares them.
TemplateRules program_rules() {
  TemplateRules rules;
  // The strings are assigned by position and each lists picture symbols, so the order of the four
  // decides which symbols are treated in which way.
  rules.pictures = PictureRules{"P", "B0/", "", "SV"};
  // The limit decides whether a repetition can be offered written out: nine digits fit, while the
  // 60 characters of X(60) do not.
  rules.picture_length = 40;
  return rules;
}

TEST(CheckPictureRules, WhatTheProgramTypesAndShows) {
  // Under these rules S and V take a column each in a plain number. S9(5)V99 needs 1 + 5 + 1 + 2 =
  // 9 columns but has 8 characters, so writing it out is suggested; 9V99 has 4 of both and passes.
  // S9(7)V99 needs 11 and so reaches the X at column 11. X(60) has 5 characters, which leaves 55
  // columns that the layout has to keep free.
  const std::vector<TemplateCase> cases = {
      {"typed pictures pass",
       sections({"@9999@ @ZZ,ZZ9.99@ @$$$,$$9@ @XXX@ @AAA@ @999CR@ @ZZZ9.99DB@ @9999DB@ @99.99DB@"},
                {"NA-A", "NC-C", "ND-D", "NE-E", "NF-F", "NG-G", "NH-H", "NI-I", "NJ-J"}, {}),
       {}},
      {"a date with slashes is typed as digits", sections({"Date @99/99/9999@"}, {"NDATE-A"}, {}),
       {"1:9 note field 1 is typed without its '/': the program puts it in (the digits alone, 12345678 shows 12/34/5678)"}},
      {"blank and zero insertion",
       sections({"@XXBXX@", "@9900@"}, {"NA-A", "NB-B"}, {}),
       {"1:4 warning field 1 is typed without its blank: the program puts it in (the characters alone, ABCD shows AB CD); typed as it is shown, the text is shifted",
        "2:4 note field 2 is typed without its '0': the program puts it in (the digits alone, 12 shows 1200)"}},
      {"sign and point of a plain number take a column each",
       sections({"@S9(5)V99@ @9V99@"}, {"NA-A", "NB-B"}, {}),
       {"1:1 warning field 1 is 9 characters wide on the screen but its picture has 8 characters: write it out (S99999V99)"}},
      {"the wider plain number runs into the next text", sections({"@S9(7)V99@X"}, {"NA-A"}, {}),
       {"1:1 warning field 1 is 11 characters wide", "1:11 error the text \"X\" (columns 11 to 11) overlaps field 1 (columns 1 to 11)"}},
      {"a repetition that cannot be written out within the skeleton's length",
       sections({"@X(60)@"}, {"NA-A"}, {}),
       {"1:1 note field 1 is 60 characters wide on the screen but its picture has 5 characters: keep the 55 columns"}},
  };
  for (const TemplateCase& c : cases) {
    SCOPED_TRACE(c.name);
    const TemplateCheck check = check_template(c.text, "T.TPL", program_rules());
    std::vector<Diagnostic> all = check.diagnostics;
    // None of these pictures holds a P, so this adds nothing; a symbol refused by mistake would
    // show up as an extra finding and fail the case.
    const std::vector<Diagnostic> refused = check_refused_symbols(check, "P");
    all.insert(all.end(), refused.begin(), refused.end());
    expect_diagnostics(all, c.expected);
  }
  // Scaling cannot be typed: a value typed into 999PP is stored divided by 100.
  const TemplateCheck scaled = check_template(sections({"  @999PP@ @9(4)DB@"}, {"NS-A", "NT-B"}, {}), "T.TPL", program_rules());
  // The letter D in the list stands for the sign DB. The columns are those of the refused symbol:
  // the first P at 7, and the D of DB at 16, after the unexpanded 9(4).
  expect_diagnostics(check_refused_symbols(scaled, "PD"),
                     {"1:7 error picture \"999PP\" of field 1 cannot be typed into: P scales",
                      "1:16 error picture \"9(4)DB\" of field 2 cannot be typed into: the skeleton refuses the picture symbol DB"});
  // What the import programs refuse: a zero that joins the value, and an
  // insertion character in a text, which a value written as shown shifts.
  const TemplateCheck inserted = check_template(sections({"@9900@ @XXBXX@ @99B99@"}, {"NA-A", "NB-B", "NC-C"}, {}), "T.TPL");
  // Just the picture with the inserted zero is refused. The two with a B pass, because B is not in
  // this list.
  expect_diagnostics(check_refused_symbols(inserted, "0"),
                     {"1:4 error picture \"9900\" of field 1 cannot be typed into: the inserted zero becomes part of the value"});
  // With true as third argument the refusal is limited to pictures of text. 9900 and 99B99 hold
  // refused symbols too, but they are numeric and pass, which leaves the B at column 11.
  expect_diagnostics(check_refused_symbols(inserted, "B0/", true),
                     {"1:11 error picture \"XXBXX\" of field 2 cannot be typed into: in a picture of text"});
}

// Every suggestion that a diagnostic makes as a change, made: the template
// checks again with that finding gone and nothing new.
TEST(CheckTemplate, SuggestionsAppliedPass) {
  // The first three hold repetitions to write out, the last two hold reserved words used as names,
  // so both kinds of suggested change are tried.
  const std::vector<std::string> templates = {
      sections({"@9(9)@ Town"}, {"NCOUNT-A"}, {}),
      sections({"@S9(5)V99@  @X(4)@"}, {"NA-A", "NB-B"}, {}),
      sections({"@9(4)V99@ @X(3)@ @ZZ9@"}, {"NA-A", "NB-B", "NC-C"}, {}),
      sections({"@XX@ @99@"}, {"NID", "NCLASS"}, {}),
      sections({"@XX@"}, {"NDEFAULT"}, {}),
  };
  int applied = 0;
  for (const std::string& text : templates) {
    SCOPED_TRACE(text);
    const TemplateCheck before = check_template(text, "T.TPL", program_rules());
    const std::vector<std::string> old = places(before.diagnostics);
    for (const Diagnostic& d : before.diagnostics) {
      // Not every finding comes with a change; the others are passed over here but stay in old for
      // the comparison.
      if (!d.fix) continue;
      // Each change is made on a fresh copy of the lines, so the places of one do not shift
      // because of another and each is judged alone.
      std::vector<Text> lines = before.lines;
      Text& line = lines[static_cast<size_t>(d.fix->line - 1)];
      // The line and column of a change count from 1, so both are lowered by one; length is the
      // number of characters taken out before the replacement goes in.
      line.replace(static_cast<size_t>(d.fix->column - 1), static_cast<size_t>(d.fix->length), d.fix->replacement);
      std::string fixed;
      for (const Text& l : lines) fixed += l + "\r\n";
      const TemplateCheck after = check_template(fixed, "T.TPL", program_rules());
      const std::vector<std::string> now = places(after.diagnostics);
      // One change must remove at least one finding. It may remove more, since a narrower field
      // can also stop overlapping the text beside it.
      EXPECT_LT(now.size(), old.size()) << d.message;
      for (const std::string& n : now) {
        // Places after the fixed column may move with the new text's length.
        const bool known = std::any_of(old.begin(), old.end(), [&n](const std::string& o) {
          // Compares from the first blank on, which leaves out the place: "1:8 error the text"
          // becomes " error the text". Severity and message must still be the same as before.
          return o.substr(o.find(' ')) == n.substr(n.find(' '));
        });
        EXPECT_TRUE(known) << "new after \"" << d.message << "\": " << n;
      }
      ++applied;
    }
  }
  // Without this the test would pass if no finding offered a change, because the loop would then
  // compare nothing.
  EXPECT_GE(applied, 5);
}

TEST(CheckTemplate, FieldListDiagnostics) {
  const std::vector<TemplateCase> cases = {
      {"more fields than names", sections({"@99@ @99@ @99@"}, {"NONE-A"}, {}),
       {"1:6 error field 2 has no name: the field list has 1 N line",
        "1:11 error field 3 has no name"}},
      {"more names than fields", sections({"@99@"}, {"NONE-A", "NTWO-B"}, {}),
       {"4:1 error N line for field 2, but the screen layout draws 1 field"}},
      {"invalid, reserved and doubled names",
       sections({"@9@ @9@ @9@ @9@"}, {"NCUST_A", "NDATE", "NCUST-B", "Ncust-b"}, {}),
       {"3:6 error name of field 1: '_' cannot stand", "4:2 error DATE is a reserved word",
        "6:2 error field 4 has the name cust-b of field 3"}},
      {"fewer second names", sections({"@9@ @9@ @9@"}, {"NA-A", "XOne", "NB-B", "NC-C"}, {}),
       {"5:1 note 1 X line for 3 fields: fields 2 to 3 get no second name"}},
      {"one field without a second name", sections({"@9@ @9@"}, {"NA-A", "XOne", "NB-B"}, {}),
       {"5:1 note 1 X line for 2 fields: field 2 gets no second name"}},
      {"more second names", sections({"@9@"}, {"NA-A", "XOne", "XTwo"}, {}),
       {"5:1 warning X line 2 has no field"}},
      {"no second names at all is fine", sections({"@9@"}, {"NA-A"}, {}), {}},
      {"a blank after a name is no fault and no difference", sections({"@9@ @X@"}, {"NCUST-TOWN ", "NCUST-town"}, {}),
       {"4:2 error field 2 has the name CUST-town of field 1"}},
      {"lines that look meant for the list", sections({"@9@"}, {"NA-A", " NB-B", "nc-c"}, {}),
       {"4:2 warning this line is ignored", "5:1 warning this line is ignored"}},
  };
  for (const TemplateCase& c : cases) {
    SCOPED_TRACE(c.name);
    expect_diagnostics(check_template(c.text, "T.TPL").diagnostics, c.expected);
  }
}

TEST(CheckTemplate, EntryDiagnostics) {
  // Fixes the layout and the list at two named fields, so a count of 3 in entry P is too large and
  // a count of 2 is not. A value is placed at its first character after any blanks: column 3 in
  // "P:1.5", column 4 in "Y: .5".
  const auto two = [](std::initializer_list<std::string_view> entries) {
    return sections({"@9@ @9@"}, {"NA-A", "NB-B"}, entries);
  };
  // The entries start on line 6.
  const std::vector<TemplateCase> cases = {
      {"entry without a value", two({"A:", "Z:"}),
       {"6:2 error entry A has no value", "7:2 warning the line ends with its first colon"}},
      {"not a key", two({"a:file", " A:file", "; comment, no colon", "Q:x"}),
       {"6:1 warning 'a' is not an entry key", "7:1 warning ' ' is not an entry key",
        "9:1 warning 'Q' is not an entry key"}},
      {"longer word and no colon", two({"AUTHOR: me", "Rrecord"}),
       {"6:2 warning only the first character is the key",
        "7:1 warning the line holds no colon: it sets entry R to the whole line"}},
      {"a key set twice", two({"S:ONE", "S:TWO"}), {"7:1 warning entry S is set again"}},
      {"P and Y as counts", two({"P:3", "Y:-1"}),
       {"6:3 error entry P is 3, but the template names only 2 fields",
        "7:3 error entry Y is -1: a count of fields cannot be negative"}},
      {"fractions", two({"P:1.5", "Y: .5"}),
       {"6:3 error entry P is 1.5, not a whole number", "7:4 error entry Y is .5, not a whole number"}},
      {"values read as other numbers", two({"P:1 key field", "Y:abc"}),
       {"6:3 warning Quellmark reads the value \"1 key field\" as entry P = 1",
        "7:3 warning Quellmark reads the value \"abc\" as entry Y = 0"}},
      {"Y as N", two({"P:2", "Y:N"}), {}},
      {"Y as N after a blank", two({"Y: N"}), {"6:4 warning entry Y is an N after blanks"}},
      {"P that stops the run, read on", two({"P:%", "Y:%"}),
       {"6:3 error the value of P is no number Quellmark can read (Quellmark stops here with \"Type mismatch\")",
        "7:3 error entry Y is no number: Quellmark stops with \"Type mismatch\""}},
  };
  for (const TemplateCase& c : cases) {
    SCOPED_TRACE(c.name);
    expect_diagnostics(check_template(c.text, "T.TPL").diagnostics, c.expected);
  }
}

TEST(CheckTemplate, FailuresThatStopTheRead) {
  std::string many_fields;
  for (int i = 0; i < 20; ++i) many_fields += crlf({"@9@ @9@ @9@"});
  std::string many_literals;
  const std::string sixty(60, 'L');  // three literals: 25, 25 and 10 characters
  // Fifty lines of three pieces fill the table with exactly 150 literals, so the next text,
  // wherever it stands, is the first that does not fit.
  for (int i = 0; i < 50; ++i) many_literals += crlf({sixty});
  const std::vector<TemplateCase> cases = {
      {"ends in the layout", crlf({"Title", "@9@"}),
       {"2:0 error the template ends before the \"$\" line that ends the screen layout"}},
      {"ends in the field list", crlf({"@9@", "$", "NA-A"}),
       {"3:0 error the template ends before the \"$\" line that ends the field list"}},
      {"line feeds alone", "@9@\n$\nNA-A\n$\n",
       {"1:0 error the template ends before the \"$\" line that ends the screen layout"}},
      {"63 fields", many_fields + crlf({"@9@ @9@ @9@"}) + "$\r\n$\r\n",
       {"21:9 error field 63: the screen holds at most 62 fields"}},
      {"a Ctrl-Z hides the rest", sections({"@9@"}, {"NA-A"}, {"A:F"}) + "\x1a" + "S:NEVER\r\n",
       {"5:0 warning a Ctrl-Z byte ends the file here"}},
  };
  for (const TemplateCase& c : cases) {
    SCOPED_TRACE(c.name);
    const TemplateCheck check = check_template(c.text, "T.TPL");
    expect_diagnostics(check.diagnostics, c.expected);
  }
  // The rows past 25 and the cuts of these lines are reported too; the
  // literal that does not fit is placed at its first character.
  const TemplateCheck literals = check_template(many_literals + crlf({"  " + sixty}) + "$\r\n$\r\n", "T.TPL");
  const std::vector<std::string> all = places(literals.diagnostics);
  // Searches for one complete row instead of comparing the list, because the rows past 25 and the
  // cuts add findings that are not the subject here.
  EXPECT_NE(std::find(all.begin(), all.end(),
                      "51:3 error literal 151: the screen holds at most 150 literals (pieces of text "
                      "of up to 25 characters) (Quellmark stops here with \"Too many screen literals "
                      "(at most 150)\")"),
            all.end());
  EXPECT_FALSE(literals.complete);

  // 63 names or second names: the line that does not fit.
  for (const char* letter : {"N", "X"}) {
    SCOPED_TRACE(letter);
    std::string list = "$\r\n";
    for (int i = 1; i <= 63; ++i) list += crlf({std::string(letter) + "F-" + std::to_string(i)});
    const TemplateCheck names = check_template(list + "$\r\n", "T.TPL");
    // The read stops at the line that does not fit, so its finding comes last, whatever was
    // reported about the names before it.
    const Diagnostic& last = names.diagnostics.back();
    EXPECT_EQ(last.line, 64);
    EXPECT_EQ(last.column, 1);
    EXPECT_NE(last.message.find("at most 62"), std::string::npos) << last.message;
    EXPECT_FALSE(names.complete);
  }

  const TemplateCheck lf = check_template("@9@\n$\n", "T.TPL");
  ASSERT_EQ(lf.diagnostics.size(), 1u);
  // The error alone says that no "$" line was found, although one can be seen in the text; the
  // note gives the cause, which is the kind of line end.
  ASSERT_EQ(lf.diagnostics[0].notes.size(), 1u);
  EXPECT_NE(lf.diagnostics[0].notes[0].message.find("line feed alone"), std::string::npos);
  EXPECT_FALSE(lf.complete);
}

TEST(CheckTemplate, StateAndPlacesAsTheGeneratorReadsThem) {
  const TemplateCheck check = check_template(
      sections({"; remark", "Code: @9999@", "", "Name: @XX@"}, {"NCODE-A", "XFirst", "NNAME-B", "XSecond"},
               {"P:1", "A:FILE"}),
      "T.TPL");
  EXPECT_TRUE(check.complete);
  EXPECT_TRUE(check.diagnostics.empty()) << ::testing::PrintToString(places(check.diagnostics));
  EXPECT_EQ(check.state->field_count, 2);
  EXPECT_EQ(check.state->fields[2].row_text, " 3");
  // The tables that lead back to template lines count from 1 like the rows and fields, so the 0 in
  // front is an unused place.
  EXPECT_EQ(check.row_lines, (std::vector<long>{0, 2, 3, 4}));
  EXPECT_EQ(check.name_lines, (std::vector<long>{0, 6, 8}));
  EXPECT_EQ(check.entry_lines['A'], 12);
  EXPECT_EQ(check.layout_end, 5);
  EXPECT_EQ(check.list_end, 10);
}

TEST(FormatDiagnostic, PlaceLineAndCaret) {
  // The tab is printed as one blank, which keeps the caret under the right character: it counts as
  // one column in the finding and must be one wide on the terminal.
  const std::vector<Text> lines = {"first", "Id:\t@99Q9@"};
  Diagnostic d = make_diagnostic(Severity::Error, "T.TPL", lines, 2, 9, "bad picture");
  // Column 0 means the whole line: the place is printed without a column and no caret line
  // follows.
  d.notes.push_back(make_diagnostic(Severity::Note, "T.TPL", lines, 1, 0, "see here"));
  EXPECT_EQ(format_diagnostic(d, false),
            "T.TPL:2:9: error: bad picture\n"
            " 2 | Id: @99Q9@\n"
            "   |         ^\n"
            "T.TPL:1: note: see here\n"
            " 1 | first\n");
  const std::string coloured = format_diagnostic(d, true);
  // Colour wraps the severity in ANSI escapes for bold red and sets them back right after it.
  EXPECT_NE(coloured.find("\033[1;31merror:\033[0m"), std::string::npos);
  const Diagnostic whole = make_diagnostic(Severity::Warning, "T.TPL", lines, 0, 0, "file");
  EXPECT_EQ(format_diagnostic(whole, false), "T.TPL: warning: file\n");

  // A long line is shown around the column.
  const std::vector<Text> long_line = {std::string(100, 'a') + "X" + std::string(100, 'b')};
  // The line has 201 characters and is cut to the 120 around column 101: 60 before it, the X, and
  // 59 after it. The caret moves by the same 60 and the three dots, which makes 63 blanks.
  const Diagnostic far = make_diagnostic(Severity::Error, "T.TPL", long_line, 1, 101, "here");
  EXPECT_EQ(format_diagnostic(far, false),
            "T.TPL:1:101: error: here\n"
            " 1 | ..." + std::string(60, 'a') + "X" + std::string(59, 'b') + "...\n"
            "   | " + std::string(63, ' ') + "^\n");
}

TEST(RenderScreen, GridOfASmallTemplate) {
  const TemplateCheck check = check_template(
      sections({"     TITLE", "", "Id: @9(3)@  Name: @XX@", std::string(78, ' ') + "@XXXX@"},
               {"NID-A", "NNAME-B", "NWIDE-C"}, {}),
      "T.TPL");
  const std::string screen = render_screen(check, false);
  std::vector<std::string> rows;
  // Splits the screen at its line feeds. The loop relies on the last row ending in one too, since
  // end is used without a test for npos.
  for (size_t start = 0; start < screen.size();) {
    const size_t end = screen.find('\n', start);
    rows.push_back(screen.substr(start, end - start));
    start = end + 1;
  }
  // Two ruler lines, the upper border, 25 screen rows and the lower border make 29, so screen row
  // n is rows[n + 2]. The numbers after the right border are those of the fields on that row.
  ASSERT_EQ(rows.size(), 2u + 1u + 25u + 1u);
  EXPECT_EQ(rows[0], "    " + std::string("         1         2         3         4         5         6         7         8"));
  EXPECT_EQ(rows[1], "    " + std::string("12345678901234567890123456789012345678901234567890123456789012345678901234567890"));
  EXPECT_EQ(rows[2], "   +" + std::string(80, '-') + "+");
  // Fills a row up to the border. The text must not be longer than 80, because the subtraction is
  // unsigned and would wrap.
  const auto row = [](const std::string& text) { return text + std::string(80 - text.size(), ' '); };
  EXPECT_EQ(rows[3], " 1 |" + row("     TITLE") + "|");
  EXPECT_EQ(rows[4], " 2 |" + row("") + "|");
  // The picture's count is written out: the field shows as wide as it is.
  EXPECT_EQ(rows[5], " 3 |" + row("Id: 999     Name: XX") + "| 1 2");
  // What runs past column 80 is cut at the border.
  EXPECT_EQ(rows[6], " 4 |" + row(std::string(78, ' ') + "XX") + "| 3");
  EXPECT_EQ(rows[27], "25 |" + row("") + "|");
  EXPECT_EQ(rows[28], rows[2]);

  const std::string coloured = render_screen(check, true);
  // Fields are shown in reverse video, and the escape is closed right after the field so that the
  // text beside it stays plain.
  EXPECT_NE(coloured.find("Id: \033[7m999\033[0m"), std::string::npos);
}

TEST(RenderTables, FieldsAndEntries) {
  const TemplateCheck check = check_template(
      sections({"@9(3)@ @XX@ @9@"}, {"NID-A", "XKey", "NNAME-B"}, {"P:1", "A:FILE"}), "T.TPL");
  // Len counts the characters of the picture and Width the screen columns, so 9(3) gives 4 and 3.
  // Field 3 is drawn without a name: it is listed all the same, but its kind stays blank. P is 1,
  // so just the first row is marked as key.
  EXPECT_EQ(render_field_table(check),
            "Fields (2 named, 3 drawn; the key is the first 1, entry P):\n"
            "  No Name      Picture Len Width Row Col Kind         Key Second name\n"
            "   1 ID-A      9(3)      4     3   1   1 numeric      key Key\n"
            "   2 NAME-B    XX        2     2   1   8 alphanumeric\n"
            "   3 (no name) 9         1     1   1  13\n");
  const std::string entries = render_entry_table(check);
  // A text value is printed in quotes, a count such as P without them, and an entry that is not
  // set gets its row too, with no line number.
  EXPECT_NE(entries.find("  A  line 8     \"FILE\"\n"), std::string::npos) << entries;
  EXPECT_NE(entries.find("  P  line 7     1\n"), std::string::npos) << entries;
  EXPECT_NE(entries.find("  R  not set    (empty)\n"), std::string::npos) << entries;
}

// quellmark-check with a "P" value far beyond any field number: every named
// field is a key field.
TEST(HostileCheck, AHugeKeyCountMarksEveryFieldAsKey) {
  // The first two values are far larger than a 32-bit integer can hold, so the count must be
  // limited to the fields before it is used as a number of rows. The third is as far below zero
  // and must mark nothing.
  for (const char* p : {"P:22222222222", "P:1E38", "P:-1E38"}) {
    SCOPED_TRACE(p);
    const TemplateCheck check =
        check_template(std::string("@9@ @9@\r\n$\r\nNA\r\nNB\r\n$\r\n") + p + "\r\n", "t.txt");
    const std::string table = render_field_table(check);
    size_t keys = 0;  // rows whose Key column says so (the last column is empty)
    // Neither field has a second name, so the row of a key field ends in " key". The title and the
    // column headings do not end that way and are not counted.
    for (size_t at = table.find(" key\n"); at != std::string::npos;
         at = table.find(" key\n", at + 1)) {
      ++keys;
    }
    // Index 2 is the first character after "P:", so a minus sign there expects no key row and any
    // other value expects both fields.
    EXPECT_EQ(keys, p[2] == '-' ? 0u : 2u) << table;
  }
}

}  // namespace
}  // namespace qm
