/*
 * Drives edit_field with scripted keys and checks both the returned result and the cells left on
 * the screen. The text is not kept apart from the screen: on Enter it is read back from the cells,
 * so what is shown and where the cursor stands decide the result. Editing ends with Enter, Escape,
 * the end of the input or, on an unattended console, a character that no longer fits. The colours
 * tell the cursor cell, typed text and untouched fill characters apart.
 */
#include "driver/field_editor.h"

#include <gtest/gtest.h>

#include <string>

#include "scripted_backend.h"

namespace qm {
namespace {

constexpr int kRow = 12;
constexpr int kFirst = 23;
// The field covers columns 23 to 57. The last cell is kept for the cursor, so at most 34
// characters can be typed.
constexpr int kWidth = 35;

class FieldEditorTest : public ::testing::Test {
 protected:
  // Replaces the script and starts it from the beginning, one key per byte. The screen and the
  // bell count are left alone, so a test that types twice sees the sum of the beeps. Extended keys
  // are two bytes long and have to be put into backend.keys directly.
  FieldResult type(const std::string& typed) {
    backend.keys.clear();
    backend.next = 0;
    for (char c : typed) backend.keys.push_back(std::string(1, c));
    return edit_field(console, kRow, kFirst, kWidth);
  }
  const Cell& cell(int column) const { return console.model().at(kRow, column); }
  std::string field_codes() const {
    // The row must hold at least 22 codes, or substr throws. Blanks at the end of a row are not
    // returned, so this works while fill characters are showing but not on a cleared field.
    return console.model().row_codes(kRow).substr(kFirst - 1);
  }

  ScriptedBackend backend;
  TextConsole console{backend};
};

TEST_F(FieldEditorTest, ReturnsTheTextReadBackFromTheCells) {
  struct Case {
    std::string typed;
    std::string expected;
  };
  // Some literals are split because a hex escape takes every hex digit that follows; without the
  // break, the c and d after \xFA would become part of it. The tab and code 1 are ignored. Of the
  // 250 letters only the 34 that fit remain.
  const Case cases[] = {
      {"\r", ""},
      {"abc\r", "abc"},
      {"abc\b\r", "abc"},  // the cursor sits on the c, which still counts
      {"abc\b\b\r", "ab"},
      {"abc\bx\r", "abx"},
      {"a\b\r", ""},  // the a is still shown, but the cursor is on the first cell
      {"\b\ba\r", "a"},
      {"  a b  \r", "  a b  "},
      {"ab\xFA"
       "cd\r",
       "ab"},  // a typed fill character ends the text
      {"\x82t\xE9\r", "\x82t\xE9"},
      {"a\tb\x01\r", "ab"},
      {std::string(250, 'k') + "\r", std::string(34, 'k')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    console.clear_screen();
    const FieldResult result = type(c.typed);
    EXPECT_EQ(result.outcome, FieldResult::Outcome::Entered);
    EXPECT_EQ(result.text, c.expected);
    EXPECT_EQ(backend.next, backend.keys.size()) << "Enter must return at once";
  }
}

TEST_F(FieldEditorTest, ExtendedKeysAreIgnored) {
  // The explicit length 2 is needed because a string built from "\0K" alone would end at the zero
  // byte and be empty.
  backend.keys = {"a", std::string("\0K", 2), std::string("\0S", 2), "b", "\r"};
  const FieldResult result = edit_field(console, kRow, kFirst, kWidth);
  EXPECT_EQ(result.text, "ab");
}

TEST_F(FieldEditorTest, DrawsTheFieldWithAHighlightedCursorCellAndHidesTheCursor) {
  // Fills all 80 columns, so that the cells just outside the field can show whether the drawing
  // went too far. It also moves the cursor on to row 2, where it is expected at the end.
  console.write_text(std::string(80, 'q'));  // whatever stood there before
  console.set_colours(7, 0);
  backend.keys = {};
  const FieldResult result = edit_field(console, 1, kFirst, kWidth);
  EXPECT_EQ(result.outcome, FieldResult::Outcome::InputEnded);
  // Code 250 is the fill character; the other two numbers are foreground and background. The
  // cursor cell is black on bright white, the rest of the field light grey on black.
  EXPECT_EQ(console.model().at(1, kFirst), (Cell{250, 0, 15}));
  for (int column = kFirst + 1; column < kFirst + kWidth; ++column) {
    EXPECT_EQ(console.model().at(1, column), (Cell{250, 7, 0})) << column;
  }
  EXPECT_EQ(console.read_cell(1, kFirst - 1), 'q');
  EXPECT_EQ(console.read_cell(1, kFirst + kWidth), 'q');
  EXPECT_FALSE(console.model().cursor_visible);
  EXPECT_EQ(console.model().cursor_row, 2);  // the line ends never scrolled
}

TEST_F(FieldEditorTest, EnterOnAFreshFieldBlanksTheWholeField) {
  const FieldResult result = type("\r");
  EXPECT_EQ(result.text, "");
  for (int column = kFirst; column < kFirst + kWidth; ++column) {
    // The first column is included, so the highlight of the cursor cell must go as well.
    EXPECT_EQ(cell(column), (Cell{32, 7, 0})) << column;
  }
}

TEST_F(FieldEditorTest, AfterEnterTheTextStaysBrightAndTheRestIsBlank) {
  const FieldResult result = type("abc\b\r");
  EXPECT_EQ(result.text, "abc");
  EXPECT_EQ(cell(kFirst), (Cell{'a', 15, 0}));
  EXPECT_EQ(cell(kFirst + 1), (Cell{'b', 15, 0}));
  EXPECT_EQ(cell(kFirst + 2), (Cell{'c', 0, 15}));  // the cursor had moved onto it
  for (int column = kFirst + 3; column < kFirst + kWidth; ++column) {
    EXPECT_EQ(cell(column), (Cell{32, 7, 0})) << column;
  }
  // Light grey on black again for whatever is written next.
  console.move_cursor(1, 1);
  console.write_text("z");
  EXPECT_EQ(console.model().at(1, 1), (Cell{'z', 7, 0}));
}

TEST_F(FieldEditorTest, BackspaceLeavesABrightDotBehind) {
  // After a and b the cursor is on the third cell, and the backspace takes it back onto the b,
  // which stays and is highlighted. The cell it left is redrawn with foreground 15, not the 7 of
  // the cells never reached.
  backend.keys = {"a", "b", "\b"};
  edit_field(console, kRow, kFirst, kWidth);
  EXPECT_EQ(cell(kFirst + 1), (Cell{'b', 0, 15}));
  EXPECT_EQ(cell(kFirst + 2), (Cell{250, 15, 0}));
  EXPECT_EQ(cell(kFirst + 3), (Cell{250, 7, 0}));
}

TEST_F(FieldEditorTest, BackspaceOnTheFirstCellChangesNothing) {
  backend.keys = {"\b"};
  edit_field(console, kRow, kFirst, kWidth);
  EXPECT_EQ(cell(kFirst), (Cell{250, 0, 15}));
  // There is nowhere to go back to, and unlike a character that does not fit, this key gives no
  // beep.
  EXPECT_EQ(backend.bells, 0);
}

TEST_F(FieldEditorTest, AFullFieldOnlyBeepsAndKeepsTheCursorOnTheLastCell) {
  // The 34th character is still accepted and puts the cursor on the 35th cell. Only the y and z of
  // the second round are refused, with one beep each.
  type(std::string(34, 'x'));
  EXPECT_EQ(backend.bells, 0);
  EXPECT_EQ(cell(kFirst + kWidth - 1), (Cell{250, 0, 15}));
  type(std::string(34, 'x') + "yz");
  EXPECT_EQ(backend.bells, 2);
  EXPECT_EQ(field_codes(), std::string(34, 'x') + "\xFA");
  EXPECT_EQ(cell(kFirst + kWidth - 1), (Cell{250, 0, 15}));
  EXPECT_EQ(console.read_cell(kRow, kFirst + kWidth), 32);  // nothing behind the field
}

// Where nobody attends the console, the refused character ends the field:
// no beep, no name.
TEST(FieldEditorUnattended, ARefusedCharacterEndsTheField) {
  struct Unattended : ScriptedBackend {
    using ScriptedBackend::ScriptedBackend;
    bool attended() const override { return false; }
  } backend(std::string(34, 'x') + "yz\r");
  TextConsole console(backend);
  const FieldResult result = edit_field(console, 12, 23, 35);
  EXPECT_EQ(result.outcome, FieldResult::Outcome::Refused);
  EXPECT_EQ(result.text, "");
  // The 34 letters and the y have been read; the z and the Enter stay in the input.
  EXPECT_EQ(backend.next, 35u);  // the refused character was the last read
  EXPECT_EQ(backend.bells, 0);
}

TEST_F(FieldEditorTest, EscapeIsReturnedAndTheFieldKeepsItsLook) {
  const FieldResult result = type("ab\x1b" "cd\r");
  EXPECT_EQ(result.outcome, FieldResult::Outcome::Escaped);
  EXPECT_EQ(backend.next, 3u);
  // Unlike Enter, Escape does not blank the rest: two letters and 33 fill characters make up the
  // 35 cells.
  EXPECT_EQ(field_codes(), "ab" + std::string(33, '\xFA'));
  console.move_cursor(1, 1);
  console.write_text("z");
  EXPECT_EQ(console.model().at(1, 1), (Cell{'z', 7, 0}));
}

TEST_F(FieldEditorTest, ANewCallDrawsTheFieldAnew) {
  type("hello\r");
  // The screen is not cleared in between, so the first text would come back if the field were not
  // redrawn before reading keys.
  const FieldResult again = type("\r");
  EXPECT_EQ(again.text, "");
  EXPECT_EQ(console.model().row_codes(kRow), "");
}

}  // namespace
}  // namespace qm
