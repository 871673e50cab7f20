#include "job/console_screen.h"

#include <algorithm>

namespace qm {

std::string ScreenModel::row_codes(int row) const {
  std::string text;
  text.reserve(kConsoleColumns);
  for (int column = 1; column <= kConsoleColumns; ++column) {
    text.push_back(static_cast<char>(at(row, column).code));
  }
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

void ConsoleScreen::clear_screen() {
  const Cell blank{32, foreground_, background_};
  model_.cells.fill(blank);
  model_.cursor_row = 1;
  model_.cursor_column = 1;
  changed_ = true;
}

void ConsoleScreen::set_colours(int foreground, int background) {
  foreground_ = static_cast<unsigned char>(foreground);
  if (background >= 0) background_ = static_cast<unsigned char>(background);
}

void ConsoleScreen::move_cursor(int row, int column, int visibility) {
  model_.cursor_row = row;
  model_.cursor_column = column;
  if (visibility == 0) model_.cursor_visible = false;
  if (visibility == 1) model_.cursor_visible = true;
  changed_ = true;
}

void ConsoleScreen::write_text(std::string_view text) {
  for (char c : text) {
    const auto code = static_cast<unsigned char>(c);
    if (code == 13) {
      line_end();
      continue;
    }
    put_char(code);
  }
  changed_ = true;
}

void ConsoleScreen::write_line(std::string_view text) {
  write_text(text);
  line_end();
}

int ConsoleScreen::read_cell(int row, int column) const { return model_.at(row, column).code; }

std::vector<std::string> ConsoleScreen::text_rows() const {
  std::vector<std::string> rows;
  for (int row = 1; row <= kConsoleRows; ++row) {
    std::string text = model_.row_codes(row);
    if (!text.empty()) rows.push_back(std::move(text));
  }
  return rows;
}

// The cursor moves to the start of the next row; on rows 24 and 25 the
// scrolling area (rows 1 to 24) moves up instead and the cursor lands on
// (24, 1). Row 25 never moves.
void ConsoleScreen::line_end() {
  changed_ = true;
  if (model_.cursor_row < kScrollRows) {
    ++model_.cursor_row;
    model_.cursor_column = 1;
    return;
  }
  auto first = model_.cells.begin();
  std::copy(first + kConsoleColumns, first + kScrollRows * kConsoleColumns, first);
  std::fill(first + (kScrollRows - 1) * kConsoleColumns, first + kScrollRows * kConsoleColumns,
            Cell{32, foreground_, background_});
  model_.cursor_row = kScrollRows;
  model_.cursor_column = 1;
}

// A character after one in column 80 first gives a line end; the cursor then
// rests behind the row (column 81) until the next character or line end.
void ConsoleScreen::put_char(unsigned char code) {
  if (model_.cursor_column > kConsoleColumns) line_end();
  model_.at(model_.cursor_row, model_.cursor_column) = Cell{code, foreground_, background_};
  ++model_.cursor_column;
}

}  // namespace qm
