// Tests of the screen layout scanner: literals, fields, rows, columns and limits.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "template/generator_state.h"
#include "template/template_passes.h"
#include "text/fatal_error.h"
#include "text/line_file.h"

namespace qm {
namespace {

// Literals as 'text'@row,column and fields as [picture]length@row,column,
// in table order.
std::vector<std::string> dump(const GeneratorState& state) {
  // Literals come first and fields after them, whatever their order on the screen, so a field at
  // column 1 is listed behind a literal at column 6.
  std::vector<std::string> out;
  // Both tables are filled from index 1, and the count is also the index of the last entry.
  for (int i = 1; i <= state.literal_count; ++i) {
    const ScreenLiteral& literal = state.literals[i];
    // The row and column texts carry a leading blank of their own, hence "@ 1, 21" and "@ 1, 120"
    // in the expected strings.
    out.push_back("'" + literal.text + "'@" + literal.row_text + "," + literal.column_text);
  }
  for (int i = 1; i <= state.screen_field_count; ++i) {
    const ScreenField& field = state.fields[i];
    out.push_back("[" + field.picture + "]" + std::to_string(field.length) + "@" +
                  field.row_text + "," + field.column_text);
  }
  return out;
}

// Adds the closing "$" line itself, so a layout is passed without one and without a final CR LF.
std::vector<std::string> scan(const std::string& layout) {
  GeneratorState state;
  auto file = InputLineFile::from_text(layout + "\r\n$\r\n", "CUST.TPL");
  read_screen_layout(&state, *file);
  return dump(state);
}

struct LayoutCase {
  const char* name;
  std::string layout;  // lines joined by CR LF; the "$" line is added
  std::vector<std::string> expected;
};

TEST(ScreenLayout, Scans) {
  const std::string letters25 = "ABCDEFGHIJKLMNOPQRSTUVWXY";
  // Six zeros and 54 digits make 60 characters, which are cut into 25, 25 and 10, starting at
  // columns 1, 26 and 51.
  const std::string digits60 = std::string(6, '0') + "123456789012345678901234567890123456789012345678901234";
  // A field's column is that of its opening @, and its length counts only the picture between the
  // signs: "Name:   @XX@" gives column 9 and length 2. Blanks inside a literal count towards the
  // 25 characters, so 24 letters and a blank fill one. Blanks right after a cut are skipped but
  // still move the column: 25 letters, three blanks and a word put the word at column 29.
  const std::vector<LayoutCase> cases = {
      {"label, blank and field", "Code: @9999@", {"'Code: '@ 1, 1", "[9999]4@ 1, 7"}},
      {"leading blanks move the column", "                    CUSTOMER MAINTENANCE",
       {"'CUSTOMER MAINTENANCE'@ 1, 21"}},
      {"trailing blanks dropped", "  A B   ", {"'A B'@ 1, 3"}},
      {"blanks before a field stay in the literal", "Name:   @XX@",
       {"'Name:   '@ 1, 1", "[XX]2@ 1, 9"}},
      {"label directly before a field", "Name:@XX@", {"'Name:'@ 1, 1", "[XX]2@ 1, 6"}},
      {"line holding only a field", "   @99@   ", {"[99]2@ 1, 4"}},
      {"blank inside a picture counts", "@9 9@", {"[9 9]3@ 1, 1"}},
      {"empty picture", "@@", {"[]0@ 1, 1"}},
      {"fields side by side", "@XX@@99@", {"[XX]2@ 1, 1", "[99]2@ 1, 5"}},
      {"text after a field", "@9@  Name", {"'Name'@ 1, 6", "[9]1@ 1, 1"}},
      {"sixty characters are cut at 25", digits60,
       {"'" + digits60.substr(0, 25) + "'@ 1, 1", "'" + digits60.substr(25, 25) + "'@ 1, 26",
        "'" + digits60.substr(50) + "'@ 1, 51"}},
      {"exactly 25 characters give one literal", letters25, {"'" + letters25 + "'@ 1, 1"}},
      {"a cut skips the blanks that follow", letters25 + "   word",
       {"'" + letters25 + "'@ 1, 1", "'word'@ 1, 29"}},
      {"25 letters, a blank and a word", letters25 + " word",
       {"'" + letters25 + "'@ 1, 1", "'word'@ 1, 27"}},
      {"a cut inside a word", letters25 + "Z", {"'" + letters25 + "'@ 1, 1", "'Z'@ 1, 26"}},
      {"a field right after 25 characters", letters25 + "@9@",
       {"'" + letters25 + "'@ 1, 1", "[9]1@ 1, 26"}},
      {"a blank after 24 characters ends up in the literal", letters25.substr(0, 24) + " B",
       {"'" + letters25.substr(0, 24) + " '@ 1, 1", "'B'@ 1, 26"}},
      {"comment lines take no row", "A\r\n; remark\r\nB", {"'A'@ 1, 1", "'B'@ 2, 1"}},
      {"empty and blank lines take a row", "Title\r\n\r\n   \r\n@99@",
       {"'Title'@ 1, 1", "[99]2@ 4, 1"}},
      {"row 7, column 12", "\r\n\r\n\r\n\r\n\r\n\r\n           X", {"'X'@ 7, 12"}},
      {"a tab is one ordinary column", "\tX", {"'\tX'@ 1, 1"}},
      {"a dollar sign after a blank is text", " $", {"'$'@ 1, 2"}},
      {"a semicolon after a blank is text", " ;x", {"';x'@ 1, 2"}},
      {"numbered across rows", "A @9@\r\nB @X@",
       {"'A '@ 1, 1", "'B '@ 2, 1", "[9]1@ 1, 3", "[X]1@ 2, 3"}},
      {"no limit on columns", std::string(119, ' ') + "Z", {"'Z'@ 1, 120"}},
  };
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(scan(c.layout), c.expected);
  }
}

// Only the first character of the line decides, so "$ anything" ends the layout, while the " $"
// case above is text. The reader is left on the next line, ready for whoever reads the fields from
// the same file.
TEST(ScreenLayout, StopsAfterTheFirstDollarLine) {
  GeneratorState state;
  auto file = InputLineFile::from_text("$ anything\r\nNNAME\r\n$\r\n");
  read_screen_layout(&state, *file);
  EXPECT_EQ(state.literal_count, 0);
  EXPECT_EQ(state.screen_field_count, 0);
  EXPECT_EQ(file->read_line(), "NNAME");
}

TEST(ScreenLayout, ExampleScreen) {
  GeneratorState state;
  auto file = InputLineFile::from_text(
      "; customer screen\r\n"
      "                    CUSTOMER MAINTENANCE\r\n"
      "\r\n"
      "Code: @9999@\r\n"
      "Name: @XXXXXXXXXXXXXXXXXXXX@\r\n"
      "$\r\n");
  read_screen_layout(&state, *file);
  // The remark takes no row, but the empty line does, so the title is on row 1 and Code on row 3.
  // "Code: " fills columns 1 to 6, which puts the field at 7.
  EXPECT_EQ(dump(state), (std::vector<std::string>{
                             "'CUSTOMER MAINTENANCE'@ 1, 21", "'Code: '@ 3, 1", "'Name: '@ 4, 1",
                             "[9999]4@ 3, 7", "[XXXXXXXXXXXXXXXXXXXX]20@ 4, 7"}));
  EXPECT_TRUE(file->at_end());
}

TEST(ScreenLayout, EndingBeforeTheDollarLineIsInputPastEnd) {
  GeneratorState state;
  auto file = InputLineFile::from_text("Code: @9@\r\nName\r\n");
  try {
    read_screen_layout(&state, *file);
    // Reached only if the scan returns normally; without it a missing error would pass unnoticed.
    FAIL() << "no error";
  } catch (const FatalError& error) {
    EXPECT_STREQ(error.message(), kInputPastEnd);
    EXPECT_EQ(error.kind(), Failure::InputPastEnd);
  }
}

// The kind, message and place of the fatal error that reading layout throws.
struct ScanFailure {
  Failure kind = Failure::Other;
  std::string message;
  std::string file;
  long line = 0;
  long column = 0;
};

ScanFailure scan_failure(const std::string& layout) {
  GeneratorState state;
  auto file = InputLineFile::from_text(layout + "\r\n$\r\n", "CUST.TPL");
  try {
    read_screen_layout(&state, *file);
  } catch (const FatalError& error) {
    return {error.kind(), error.message(), error.file(), error.line(), error.column()};
  }
  // A layout that scans to its end gives this message, which lets the capacity tests check the
  // largest accepted size with the same helper.
  return {Failure::Other, "no error", "", 0, 0};
}

// CR LF goes between the copies and not after the last, since scan_failure adds its own.
std::string repeated(const std::string& line, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += (i ? "\r\n" : "") + line;
  return text;
}

// The closing @ must be on the same line; the signs on the following line do not complete the
// field. The line number counts the remark, giving 3, and the column is that of the opening @.
TEST(ScreenLayout, FieldWithoutClosingAtSignStops) {
  const ScanFailure failure = scan_failure("; remark\r\nCode: @99@\r\nName: @XXX\r\nMore @9@");
  EXPECT_EQ(failure.kind, Failure::FieldWithoutClosingAt);
  EXPECT_EQ(failure.message, "Field without closing @ (column 7)");
  EXPECT_EQ(failure.file, "CUST.TPL");
  EXPECT_EQ(failure.line, 3);
  EXPECT_EQ(failure.column, 7);
}

TEST(ScreenLayout, LiteralTableHolds150) {
  // 150 one-letter rows fill the table exactly and are still accepted.
  EXPECT_EQ(scan_failure(repeated("A", 150)).message, "no error");
  // Six literals of 25 characters on each line: the 151st is on line 26.
  const ScanFailure failure =
      scan_failure(repeated(std::string(150, 'L'), 25) + "\r\n; x\r\n   A");
  EXPECT_EQ(failure.kind, Failure::TooManyScreenLiterals);
  EXPECT_EQ(failure.message, "Too many screen literals (at most " +
                                 std::to_string(kLiteralCapacity) + ")");
  EXPECT_EQ(failure.file, "CUST.TPL");
  EXPECT_EQ(failure.line, 27);
  EXPECT_EQ(failure.column, 4);
}

// The 62 fields stand side by side on one line, so the limit is on the whole table and not on
// rows. The next one fails at column 5, after the four characters of "No: ".
TEST(ScreenLayout, FieldTableHolds62) {
  std::string fields62;
  for (int i = 0; i < 62; ++i) fields62 += "@9@";
  EXPECT_EQ(scan_failure(fields62).message, "no error");
  const ScanFailure failure = scan_failure(fields62 + "\r\nNo: @X@");
  EXPECT_EQ(failure.kind, Failure::TooManyFields);
  // The message is built from the constant, but the 62 above is written out, so a changed capacity
  // shows up as a failure here.
  EXPECT_EQ(failure.message, "Too many fields (at most " + std::to_string(kFieldCapacity) + ")");
  EXPECT_EQ(failure.file, "CUST.TPL");
  EXPECT_EQ(failure.line, 2);
  EXPECT_EQ(failure.column, 5);
}

}  // namespace
}  // namespace qm
