// The 80 x 25 screen that a run writes on, kept as cells: the console's writing rules without a terminal.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "template/message_lines.h"

namespace qm {

inline constexpr int kConsoleRows = 25;
inline constexpr int kConsoleColumns = 80;
inline constexpr int kScrollRows = 24;  // rows 1..24 scroll; row 25 never does

// The colours of the PC text palette that the dialogue uses.
inline constexpr int kBlack = 0;
inline constexpr int kLightGrey = 7;
inline constexpr int kBrightWhite = 15;

// One screen cell: a code page 437 code and a colour pair of the 16-colour
// PC text palette (foreground 0..31, 16..31 blinking; background 0..15).
struct Cell {
  unsigned char code = 32;
  unsigned char foreground = 7;
  unsigned char background = 0;
  bool operator==(const Cell&) const = default;
};

// The whole screen as the program wrote it: the truth that read_cell answers
// from and that every backend shows.
struct ScreenModel {
  std::array<Cell, kConsoleRows * kConsoleColumns> cells{};
  int cursor_row = 1;
  int cursor_column = 1;  // 81 after a character in column 80
  bool cursor_visible = true;

  Cell& at(int row, int column) { return cells[(row - 1) * kConsoleColumns + (column - 1)]; }
  const Cell& at(int row, int column) const {
    return cells[(row - 1) * kConsoleColumns + (column - 1)];
  }
  // Row text with trailing blanks removed, cell codes as bytes.
  std::string row_codes(int row) const;
};

// The screen and its writing rules. By itself it shows nothing: a run that
// nobody watches (the command line, the companion tools) writes its messages
// here and passes on text_rows(); the console adds a terminal to it.
class ConsoleScreen : public MessageLines {
 public:
  ConsoleScreen() = default;
  ConsoleScreen(const ConsoleScreen&) = delete;
  ConsoleScreen& operator=(const ConsoleScreen&) = delete;

  // All 25 rows blank in the current colours, cursor at (1, 1).
  void clear_screen();
  // background < 0 keeps the current background.
  void set_colours(int foreground, int background = -1);
  // visibility: 0 hides, 1 shows, -1 keeps.
  void move_cursor(int row, int column, int visibility = -1);
  // Writes at the cursor with the line-end, column-80 and scrolling rules;
  // a carriage return inside the text gives a line end.
  void write_text(std::string_view text);
  void write_line(std::string_view text) override;
  int read_cell(int row, int column) const;

  const ScreenModel& model() const { return model_; }
  // The rows that hold any text, top down, as row_codes gives them: the
  // messages as one report line each.
  std::vector<std::string> text_rows() const;

 protected:
  // Whether the screen changed since it was last marked shown.
  bool changed() const { return changed_; }
  void mark_shown() { changed_ = false; }

 private:
  void line_end();
  void put_char(unsigned char code);

  ScreenModel model_;
  unsigned char foreground_ = 7;
  unsigned char background_ = 0;
  bool changed_ = true;
};

}  // namespace qm
