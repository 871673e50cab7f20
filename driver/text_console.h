// The 80 x 25 text console: a kept cell model, and the backend that shows it and gives keys.
#pragma once

#include <array>
#include <string>
#include <string_view>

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

// What a key read gives.
struct KeyRead {
  enum class Kind { Key, InputEnded, Interrupted };
  Kind kind = Kind::Key;
  std::string key;  // one byte, or two (0 and a scan code) for an extended key
  int signal = 0;   // for Interrupted: the signal that ended the wait
};

// Where keys come from and where the model is shown. Three implementations:
// the terminal, the headless one for pipes, and a scripted one in tests.
class ConsoleBackend {
 public:
  virtual ~ConsoleBackend() = default;
  // The next key; blocks until one comes (or input ends, or a signal).
  virtual KeyRead read_key() = 0;
  // Brings what is shown up to date with the model.
  virtual void show(const ScreenModel& model) = 0;
  virtual void bell() = 0;
  // False where nobody watches the console (keys from a pipe): a refused key
  // is then lost on everyone, so the field editor ends the field instead.
  virtual bool attended() const { return true; }
  // The run is over: show the final screen and give the terminal back.
  virtual void finish(const ScreenModel& model) = 0;
};

// A backend that shows nothing and has no keys, for runs of the passes that
// no one watches (the companion tool, tests, fuzzers): only the cells remain.
class SilentBackend final : public ConsoleBackend {
 public:
  KeyRead read_key() override { return KeyRead{KeyRead::Kind::InputEnded, {}, 0}; }
  void show(const ScreenModel&) override {}
  void bell() override {}
  void finish(const ScreenModel&) override {}
};

class TextConsole final : public MessageLines {
 public:
  explicit TextConsole(ConsoleBackend& backend) : backend_(backend) {}
  TextConsole(const TextConsole&) = delete;
  TextConsole& operator=(const TextConsole&) = delete;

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
  // Brings what the backend shows up to date with the model, as every key
  // read does first: for a message that must be seen while the run works on
  // without reading keys.
  void show();
  // Blocks until a key (or the end of input).
  KeyRead wait_key();
  void beep();
  bool attended() const { return backend_.attended(); }

  const ScreenModel& model() const { return model_; }

 private:
  void line_end();
  void put_char(unsigned char code);

  ConsoleBackend& backend_;
  ScreenModel model_;
  unsigned char foreground_ = 7;
  unsigned char background_ = 0;
  bool dirty_ = true;
};

}  // namespace qm
