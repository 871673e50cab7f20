#include "driver/field_editor.h"

#include <string>

#include "text/interrupt.h"

namespace qm {

namespace {

constexpr int kBackspace = 8;
constexpr int kEnter = 13;
constexpr int kEscape = 27;

const std::string kFillText(1, static_cast<char>(kFieldFill));

// The highlighted cell that stands for the cursor.
void draw_cursor_cell(TextConsole& console, int row, int column) {
  console.move_cursor(row, column);
  console.set_colours(kBlack, kBrightWhite);
  console.write_line(kFillText);
}

// Waits for the next key; None never leaves here.
KeyRead next_key(TextConsole& console) {
  if (interrupt_signal != 0) {
    KeyRead read;
    read.kind = KeyRead::Kind::Interrupted;
    read.signal = static_cast<int>(interrupt_signal);
    return read;
  }
  return console.wait_key();
}

// The text shown from first_column up to the first fill character; the rest
// of the field is blanked in light grey.
Text read_back(TextConsole& console, int row, int first_column, int field_end) {
  Text text;
  int column = first_column;
  for (; column <= kConsoleColumns; ++column) {
    const int code = console.read_cell(row, column);
    if (code == kFieldFill) break;
    text.push_back(static_cast<char>(code));
  }
  console.set_colours(kLightGrey, kBlack);
  if (column < field_end) {
    console.move_cursor(row, column);
    console.write_line(std::string(field_end - column, ' '));
  }
  return text;
}

}  // namespace

FieldResult edit_field(TextConsole& console, int row, int first_column, int width) {
  int cursor_column = first_column;
  console.move_cursor(row, first_column, 0);
  console.write_line(std::string(width, static_cast<char>(kFieldFill)));
  draw_cursor_cell(console, row, cursor_column);
  const int field_end = first_column + width;

  for (;;) {
    const KeyRead key = next_key(console);
    if (key.kind != KeyRead::Kind::Key) {
      console.set_colours(kLightGrey, kBlack);
      FieldResult ended;
      ended.outcome = key.kind == KeyRead::Kind::InputEnded ? FieldResult::Outcome::InputEnded
                                                            : FieldResult::Outcome::Interrupted;
      ended.signal = key.signal;
      return ended;
    }
    // An extended key arrives as 0 and a scan code: its code is 0.
    const int code = key.key.empty() ? 0 : static_cast<unsigned char>(key.key[0]);

    if (code >= 32) {
      if (cursor_column == field_end - 1) {
        if (!console.attended()) {
          console.set_colours(kLightGrey, kBlack);
          FieldResult refused;
          refused.outcome = FieldResult::Outcome::Refused;
          return refused;
        }
        console.beep();  // the last cell never takes a character
      } else {
        console.set_colours(kBrightWhite, kBlack);
        console.move_cursor(row, cursor_column);
        console.write_line(std::string(1, static_cast<char>(code)));
        ++cursor_column;
      }
      draw_cursor_cell(console, row, cursor_column);
      continue;
    }

    if (code == kBackspace && cursor_column > first_column) {
      // The cell left behind becomes empty, its dot bright white; the
      // character under the new cursor stays in the field, highlighted.
      console.move_cursor(row, cursor_column);
      console.set_colours(kBrightWhite, kBlack);
      console.write_line(kFillText);
      --cursor_column;
      console.set_colours(kBlack, kBrightWhite);
      console.move_cursor(row, cursor_column);
      const int shown = console.read_cell(row, cursor_column);
      console.write_line(std::string(1, static_cast<char>(shown)));
    }
    FieldResult entered;
    if (code == kEnter) entered.text = read_back(console, row, first_column, field_end);
    if (code == kEscape) {
      console.set_colours(kLightGrey, kBlack);
      FieldResult escaped;
      escaped.outcome = FieldResult::Outcome::Escaped;
      return escaped;
    }
    if (code == kEnter) {
      // Enter with the cursor on the first cell gives the empty text, even
      // when a Backspace left a character shown there.
      if (cursor_column == first_column) entered.text.clear();
      return entered;
    }
  }
}

}  // namespace qm
