// Tests of the field list (names and second names) and of the field kinds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "template/generator_state.h"
#include "template/template_passes.h"
#include "text/fatal_error.h"
#include "text/line_file.h"

namespace qm {
namespace {

// Names as N[name] and second names as X[name], in table order.
std::vector<std::string> dump(const GeneratorState& state) {
  // The tables are read from index 1 up to their counts. Second names are listed after all the
  // fields, whatever their place in the file, which is why the case with an X line between two V
  // lines still expects its X entry last.
  std::vector<std::string> out;
  for (int i = 1; i <= state.field_count; ++i) {
    out.push_back("N[" + state.fields[i].name + "]");
    // Empty rules add no entry, so an expected list without a V entry asserts that no rule words
    // were kept for the field.
    if (!state.fields[i].rules.empty()) out.push_back("V[" + state.fields[i].rules + "]");
  }
  for (int i = 1; i <= state.second_name_count; ++i) {
    out.push_back("X[" + state.second_names[i] + "]");
  }
  return out;
}

struct ListCase {
  const char* name;
  std::string list;  // the section's lines, CR LF after each
  std::vector<std::string> expected;
};

// Compares the tables with the expected dump and also checks where reading stopped. In the case of
// V lines that add up, the rules of A come from two V lines with an X line between them and become
// "required upper range -1 9.5": runs of blanks shrink to one, trailing blanks go, and the X line
// does not end A's rules.
TEST(FieldList, Reads) {
  const std::vector<ListCase> cases = {
      {"dollar line at once", "$\r\n", {}},
      {"dollar line with more text", "$ end\r\n", {}},
      {"names in order", "NCUST-CODE\r\nNCUST-NAME\r\n$\r\n", {"N[CUST-CODE]", "N[CUST-NAME]"}},
      {"N alone is a field with an empty name", "N\r\n$\r\n", {"N[]"}},
      {"blanks of a name remain", "N NAME  \r\n$\r\n", {"N[ NAME  ]"}},
      {"lower case, comments and other lines yield nothing",
       "nname\r\nxname\r\n;N\r\n NNAME\r\nZ\r\n$\r\n", {}},
      {"empty lines change nothing", "\r\nNA\r\n\r\n\r\nNB\r\n\r\n$\r\n", {"N[A]", "N[B]"}},
      {"N and X lines counted apart", "NA\r\nXone\r\nNB\r\nX two\r\nNC\r\n$\r\n",
       {"N[A]", "N[B]", "N[C]", "X[one]", "X[ two]"}},
      {"X alone", "X\r\n$\r\n", {"X[]"}},
      {"V lines add up, one blank between the words",
       "NA\r\nV  required   upper \r\nXhelp\r\nVrange -1 9.5\r\nNB\r\nVdate YYMMDD\r\n$\r\n",
       {"N[A]", "V[required upper range -1 9.5]", "N[B]", "V[date YYMMDD]", "X[help]"}},
      {"a quoted word keeps its blanks", "NA\r\nVvalues \"New  York\"   Oslo \"\"\r\n$\r\n",
       {"N[A]", "V[values \"New  York\" Oslo \"\"]"}},
      {"a V line before any N line and an empty V line give nothing", "Vupper\r\nNA\r\nV\r\nV   \r\n$\r\n",
       {"N[A]"}},
      {"an unclosed quote runs to the end of the line", "NA\r\nVdefault \"a b\r\n$\r\n",
       {"N[A]", "V[default \"a b]"}},
  };
  for (const ListCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new state for each case keeps the names and counts of one list out of the next dump.
    GeneratorState state;
    auto file = InputLineFile::from_text(c.list + "A:after\r\n");
    read_field_list(&state, *file);
    EXPECT_EQ(dump(state), c.expected);
    EXPECT_EQ(file->read_line(), "A:after");  // the "$" line, and nothing more, used up
  }
}

TEST(FieldList, EndingBeforeTheDollarLineIsInputPastEnd) {
  GeneratorState state;
  auto file = InputLineFile::from_text("NA\r\nNB\r\n");
  try {
    read_field_list(&state, *file);
    FAIL() << "no error";
  } catch (const FatalError& error) {
    // Compares the characters; EXPECT_EQ on two C strings would compare their addresses.
    EXPECT_STREQ(error.message(), kInputPastEnd);
  }
}

std::string lines(const std::string& line, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += line + "\r\n";
  return text;
}

// Entries count from 1, so a full table has its last one at index 62. Equal names are not merged:
// 62 copies of NAME take 62 places.
TEST(FieldList, NamesAndSecondNamesHold62Each) {
  GeneratorState state;
  auto file = InputLineFile::from_text(lines("NNAME", 62) + lines("XOTHER", 62) + "$\r\n");
  read_field_list(&state, *file);
  EXPECT_EQ(state.field_count, 62);
  EXPECT_EQ(state.second_name_count, 62);
  EXPECT_EQ(state.fields[62].name, "NAME");
  EXPECT_EQ(state.second_names[62], "OTHER");
}

TEST(FieldList, TooManyNamesStops) {
  struct Case {
    std::string list;
    Failure kind;
    std::string message;
    long line;
  };
  const std::vector<Case> cases = {
      {";\r\n" + lines("NNAME", 63) + "$\r\n", Failure::TooManyFieldNames,
       "Too many field names (at most 62)", 64},
      {lines("XOTHER", 63) + "$\r\n", Failure::TooManySecondNames,
       "Too many second names (at most 62)", 63},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    GeneratorState state;
    auto file = InputLineFile::from_text(c.list, "CUST.TPL");
    try {
      read_field_list(&state, *file);
      // Unlike FAIL, this does not return from the test, so the remaining cases still run.
      ADD_FAILURE() << "no error";
    } catch (const FatalError& error) {
      EXPECT_EQ(error.kind(), c.kind);
      EXPECT_EQ(error.message(), c.message);
      EXPECT_EQ(error.file(), "CUST.TPL");
      EXPECT_EQ(error.line(), c.line);
    }
  }
}

// One capital X or A anywhere in the picture is enough for 1, as in "99A" or "9 X". Small letters
// do not count, and an empty picture gives 0.
TEST(FieldKinds, ClassifiesByCapitalXOrA) {
  struct Case {
    const char* picture;
    int alphanumeric;
  };
  const std::vector<Case> cases = {
      {"99999", 0}, {"99A", 1},      {"x", 0},    {"XX", 1},   {"", 0},
      {"a", 0},     {"S9(5)V99", 0}, {"Z,ZZ9.99", 0}, {"9 X", 1}, {"X(20)", 1},
  };
  GeneratorState state;
  // Case i goes to field i + 1, because field numbers start at 1. The count below must be set by
  // hand, since no list is read here and classify_fields goes no further than field_count.
  for (size_t i = 0; i < cases.size(); ++i) state.fields[i + 1].picture = cases[i].picture;
  state.field_count = static_cast<int>(cases.size());
  classify_fields(&state);
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].picture);
    EXPECT_EQ(state.fields[i + 1].alphanumeric, cases[i].alphanumeric);
  }
}

// Field 3 has a picture that would give 1, but lies beyond the count of 2 and must keep its 0.
TEST(FieldKinds, OnlyNamedFieldsAreClassified) {
  GeneratorState state;
  for (int i = 1; i <= 3; ++i) state.fields[i].picture = "XX";
  state.field_count = 2;
  classify_fields(&state);
  EXPECT_EQ(state.fields[2].alphanumeric, 1);
  EXPECT_EQ(state.fields[3].alphanumeric, 0);

  // With no names at all, even field 1 is left alone.
  GeneratorState none;
  none.fields[1].picture = "X";
  classify_fields(&none);
  EXPECT_EQ(none.fields[1].alphanumeric, 0);
}

TEST(FieldKinds, FieldNumbersOutsideTheTableChangeNothing) {
  GeneratorState state;
  // Element 0 gets the picture too, so a wrong acceptance of number 0 would show up in the loop
  // over the fields below.
  for (auto& field : state.fields) field.picture = "X";
  for (int number : {-1, 0, kFieldCapacity + 1, 1000}) classify_field(&state, number);
  for (const ScreenField& field : state.fields) EXPECT_EQ(field.alphanumeric, 0);
  // The highest valid number does change its field, which shows that the zeros above come from the
  // range check and not from a picture that fails to match.
  classify_field(&state, kFieldCapacity);
  EXPECT_EQ(state.fields[kFieldCapacity].alphanumeric, 1);
}

}  // namespace
}  // namespace qm
