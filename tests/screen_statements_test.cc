/*
 * Compares the DISPLAY statements that write_literal_displays and write_field_blankings produce,
 * as exact text. Each test fills the literal or field table of a GeneratorState by hand, and write
 * runs one of the two generators into a string. Both tables count from 1, and for fields the count
 * in the state, not the number of filled slots, decides how many statements come out.
 */
#include <gtest/gtest.h>

#include <string>

#include "generate/generate.h"
#include "tests/generate_fixture.h"
#include "text/line_file.h"

namespace qm {
namespace {

using generate_test::crlf;
using generate_test::set_field;

enum class Directive { kLiterals, kBlankings };

std::string write(const GeneratorState& state, Directive directive) {
  std::string sink;
  auto output = OutputLineFile::to_text(&sink);
  if (directive == Directive::kLiterals) {
    write_literal_displays(state, *output);
  } else {
    write_field_blankings(state, *output);
  }
  // The file object works on a pointer to sink, so it is finished before sink leaves the function
  // as the return value.
  output->close();
  return sink;
}

void add_literal(GeneratorState* state, std::string text, std::string row, std::string column) {
  // The count is raised first, so the first literal goes to slot 1 and slot 0 stays unused.
  ScreenLiteral& literal = state->literals[++state->literal_count];
  literal.text = std::move(text);
  literal.row_text = std::move(row);
  literal.column_text = std::move(column);
}

TEST(LiteralDisplays, OneStatementPerLiteralInTableOrder) {
  GeneratorState state;
  add_literal(&state, "Name:", " 3", " 5");
  add_literal(&state, "Say \"hi\"", " 12", " 60");
  add_literal(&state, "Code: ", " 24", " 1");
  EXPECT_EQ(write(state, Directive::kLiterals),
            crlf({"           DISPLAY \"Name:\" LINE  3 POSITION  5 LOW.",
                  "           DISPLAY \"Say \"hi\"\" LINE  12 POSITION  60 LOW.",
                  "           DISPLAY \"Code: \" LINE  24 POSITION  1 LOW."}));
}

TEST(LiteralDisplays, NoLiteralsWriteNothing) {
  EXPECT_EQ(write(GeneratorState{}, Directive::kLiterals), "");
}

TEST(LiteralDisplays, LongStatementIsNotWrapped) {
  GeneratorState state;
  add_literal(&state, std::string(25, 'W'), " 25", " 56");
  const std::string line =
      "           DISPLAY \"" + std::string(25, 'W') + "\" LINE  25 POSITION  56 LOW.";
  // Proves that the case tests what it claims: 11 blanks, DISPLAY, the quoted 25 letters and the
  // rest come to 73 characters, one more than the 72 columns of a fixed-form line.
  ASSERT_GT(line.size(), 72u);
  EXPECT_EQ(write(state, Directive::kLiterals), crlf({line}));
}

TEST(FieldBlankings, FromFieldTwoWithThePeriodOnTheLastOnly) {
  GeneratorState state;
  set_field(&state, 1, "XXXXXXXXXX", " 3", " 7", "ONE");
  set_field(&state, 2, "XXXXXX", " 4", " 20", "TWO");
  set_field(&state, 3, std::string(40, '9'), " 21", " 40", "THREE");
  // Slot 3 is filled but not counted, so field 2 is the last and takes the period; with a count of
  // 3 the period moves to field 3.
  state.field_count = 2;
  EXPECT_EQ(write(state, Directive::kBlankings),
            crlf({"           DISPLAY ALL SPACES SIZE 6 LINE  4 POSITION  20."}));
  state.field_count = 3;
  EXPECT_EQ(write(state, Directive::kBlankings),
            crlf({"           DISPLAY ALL SPACES SIZE 6 LINE  4 POSITION  20",
                  "           DISPLAY ALL SPACES SIZE 40 LINE  21 POSITION  40."}));
}

TEST(FieldBlankings, NoneOrOneFieldWriteNothing) {
  GeneratorState state;
  set_field(&state, 1, "999", " 3", " 7", "ONE");
  EXPECT_EQ(write(state, Directive::kBlankings), "");
  state.field_count = 1;
  EXPECT_EQ(write(state, Directive::kBlankings), "");
}

TEST(FieldBlankings, NamedFieldsBeyondTheDrawnOnesUseAnEmptyField) {
  GeneratorState state;
  set_field(&state, 1, "999", " 3", " 7", "ONE");
  set_field(&state, 2, "99", " 4", " 7", "TWO");
  // Field 3 was not set: its length is 0 and its row and column texts are empty.
  state.field_count = 3;
  EXPECT_EQ(write(state, Directive::kBlankings),
            crlf({"           DISPLAY ALL SPACES SIZE 2 LINE  4 POSITION  7",
                  "           DISPLAY ALL SPACES SIZE 0 LINE  POSITION ."}));
}

TEST(FieldBlankings, CountBeyondTheTableReadsEmptyFields) {
  GeneratorState state;
  state.field_count = kFieldCapacity + 2;
  const std::string output = write(state, Directive::kBlankings);
  const std::string empty = "           DISPLAY ALL SPACES SIZE 0 LINE  POSITION ";
  std::string expected;
  // Starting at field 2 gives kFieldCapacity + 1 statements, the last with the period.
  for (int i = 2; i <= state.field_count; ++i) {
    expected += empty + (i == state.field_count ? "." : "") + "\r\n";
  }
  EXPECT_EQ(output, expected);
}

}  // namespace
}  // namespace qm
