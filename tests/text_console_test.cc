/*
 * Checks what a text console leaves in its screen model after writes, cursor moves, scrolling and
 * key reads. Each fixture test works on its own console over a scripted backend: it makes calls on
 * the console, then compares codes, colours and cursor through the model, while the backend
 * supplies keys and counts shows and bells. The last test fills a screen model directly, without a
 * console.
 */
#include "driver/text_console.h"

#include <gtest/gtest.h>

#include <string>

#include "scripted_backend.h"

namespace qm {
namespace {

class TextConsoleTest : public ::testing::Test {
 protected:
  // Writes "rN" at the start of every row 1 to 25, so that scrolling shows.
  void mark_rows() {
    // Written with write_text, since a line end on row 25 would scroll the markers already in
    // place.
    for (int row = 1; row <= kConsoleRows; ++row) {
      console.move_cursor(row, 1);
      console.write_text("r" + std::to_string(row));
    }
  }
  void expect_cursor(int row, int column) {
    EXPECT_EQ(console.model().cursor_row, row);
    EXPECT_EQ(console.model().cursor_column, column);
  }
  std::string row(int r) const { return console.model().row_codes(r); }

  // Must stand before the console, which is constructed from it: members are built in declaration
  // order.
  ScriptedBackend backend;
  TextConsole console{backend};
};

TEST_F(TextConsoleTest, ClearBlanksEveryCellInTheCurrentColoursAndHomesTheCursor) {
  mark_rows();
  console.set_colours(15, 1);
  console.clear_screen();
  expect_cursor(1, 1);
  for (int r = 1; r <= kConsoleRows; ++r) {
    for (int c = 1; c <= kConsoleColumns; ++c) {
      ASSERT_EQ(console.model().at(r, c), (Cell{32, 15, 1})) << r << "," << c;
    }
  }
}

TEST_F(TextConsoleTest, WritesInTheCurrentColoursAndReadsBackTheCodeOnly) {
  console.set_colours(15, 0);
  console.move_cursor(5, 10);
  console.write_text("A\xFA");
  console.set_colours(0);  // the background stays
  console.write_text("B");
  EXPECT_EQ(console.model().at(5, 10), (Cell{'A', 15, 0}));
  EXPECT_EQ(console.model().at(5, 11), (Cell{250, 15, 0}));
  EXPECT_EQ(console.model().at(5, 12), (Cell{'B', 0, 0}));
  EXPECT_EQ(console.read_cell(5, 10), 'A');
  EXPECT_EQ(console.read_cell(5, 11), 250);
  EXPECT_EQ(console.read_cell(5, 13), 32);
  expect_cursor(5, 13);
}

TEST_F(TextConsoleTest, EightyCharactersFillTheRowAndTheNextOneWraps) {
  console.write_text(std::string(80, 'x'));
  EXPECT_EQ(row(1), std::string(80, 'x'));
  EXPECT_EQ(row(2), "");
  // The 80th character leaves the cursor waiting at column 81; only the next character wraps, so
  // "y" lands at row 2, column 1.
  expect_cursor(1, 81);
  console.write_text("y");
  EXPECT_EQ(row(2), "y");
  expect_cursor(2, 2);
}

TEST_F(TextConsoleTest, ALineOfEightyCharactersMovesDownOneRowOnly) {
  console.write_line(std::string(80, 'x'));
  // The line end taken at column 81 leads to row 2, not past it to row 3.
  expect_cursor(2, 1);
  console.write_line("next");
  EXPECT_EQ(row(2), "next");
}

TEST_F(TextConsoleTest, CarriageReturnInsideATextStartsANewRow) {
  console.move_cursor(3, 5);
  console.write_line("one\rtwo");
  EXPECT_EQ(row(3), "    one");
  EXPECT_EQ(row(4), "two");
  expect_cursor(5, 1);
}

TEST_F(TextConsoleTest, LineEndBelowRow24OnlyMovesTheCursor) {
  mark_rows();
  console.move_cursor(23, 40);
  console.write_line("");
  expect_cursor(24, 1);
  for (int r = 1; r <= kConsoleRows; ++r) EXPECT_EQ(row(r), "r" + std::to_string(r));
}

TEST_F(TextConsoleTest, LineEndOnRow24Or25ScrollsRowsOneTo24) {
  for (int start_row : {24, 25}) {
    SCOPED_TRACE(start_row);
    console.clear_screen();
    mark_rows();
    console.set_colours(3, 4);
    console.move_cursor(start_row, 10);
    console.write_line("");
    expect_cursor(24, 1);
    for (int r = 1; r <= 23; ++r) EXPECT_EQ(row(r), "r" + std::to_string(r + 1));
    EXPECT_EQ(row(24), "");
    EXPECT_EQ(console.model().at(24, 1), (Cell{32, 3, 4}));  // blank in the current colours
    EXPECT_EQ(row(25), "r25");
    // Without this the second pass would clear the screen in 3 and 4, the very colours the check
    // of the scrolled-in blank looks for.
    console.set_colours(7, 0);
  }
}

TEST_F(TextConsoleTest, ALineOnRow24FollowedByTwelveEmptyLinesEndsOnRow11) {
  console.move_cursor(24, 22);
  console.write_line("progress");
  // The line end after "progress" scrolls it to row 23, and the twelve empty lines lift it to 23 -
  // 12 = 11.
  for (int i = 0; i < 12; ++i) console.write_line("");
  EXPECT_EQ(row(11), std::string(21, ' ') + "progress");
  for (int r = 12; r <= 24; ++r) EXPECT_EQ(row(r), "");
  expect_cursor(24, 1);
}

TEST_F(TextConsoleTest, EightyFirstCharacterOnRow24Scrolls) {
  mark_rows();
  console.move_cursor(24, 1);
  // Eighty characters fill row 24; the 81st scrolls them to row 23 and takes column 1 of the blank
  // row 24.
  console.write_text(std::string(81, 'z'));
  EXPECT_EQ(row(23), std::string(80, 'z'));
  EXPECT_EQ(row(24), "z");
  EXPECT_EQ(row(25), "r25");
  EXPECT_EQ(row(1), "r2");
}

TEST_F(TextConsoleTest, MoveCursorHidesShowsOrKeeps) {
  console.move_cursor(2, 2, 0);
  EXPECT_FALSE(console.model().cursor_visible);
  console.move_cursor(3, 3);
  EXPECT_FALSE(console.model().cursor_visible);
  console.move_cursor(3, 3, 1);
  EXPECT_TRUE(console.model().cursor_visible);
}

TEST_F(TextConsoleTest, KeyReadsShowTheScreenOnlyWhenItChanged) {
  // The second key begins with a null character, so its length is given; a plain literal would end
  // there and yield an empty string.
  backend.keys = {"a", std::string("\0K", 2)};
  KeyRead first = console.wait_key();
  EXPECT_EQ(first.kind, KeyRead::Kind::Key);
  EXPECT_EQ(first.key, "a");
  EXPECT_EQ(backend.shows, 1);
  KeyRead second = console.wait_key();
  EXPECT_EQ(second.key, std::string("\0K", 2));
  EXPECT_EQ(backend.shows, 1);
  console.write_text("x");
  // Both scripted keys are used up, so this read reports the end of input, yet it still shows the
  // changed screen first.
  EXPECT_EQ(console.wait_key().kind, KeyRead::Kind::InputEnded);
  EXPECT_EQ(backend.shows, 2);
  console.beep();
  EXPECT_EQ(backend.bells, 1);
}

TEST(ScreenModelTest, RowCodesDropOnlyTrailingBlanks) {
  ScreenModel model;
  model.at(1, 3).code = 'a';
  model.at(1, 5).code = 250;
  EXPECT_EQ(model.row_codes(1), "  a \xFA");
  EXPECT_EQ(model.row_codes(2), "");
  model.at(25, 80).code = 'z';
  EXPECT_EQ(model.row_codes(25), std::string(79, ' ') + "z");
}

}  // namespace
}  // namespace qm
