#include "driver/terminal_backend.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "text/cp437.h"
#include "text/interrupt.h"

// The wide-character curses interface (cchar_t, get_wch, mvadd_wch), from
// the header that the build found (FindCurses).
#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
#include QUELLMARK_CURSES_HEADER

namespace qm {
namespace {

constexpr int kEscapeDelayMs = 25;  // wait for the rest of an escape sequence
constexpr int kPaletteSize = 16;    // foregrounds 0..15 (16..31 add blinking)
constexpr int kBackgrounds = 8;     // only the lowest three background bits show

// The PC palette puts blue first and red fourth, unlike ANSI order.
constexpr short kCursesBase[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                  COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

// Keys that reach the program as a zero code followed by a PC scan code.
struct ExtendedKey {
  int curses_key;
  unsigned char scan_code;
};
constexpr ExtendedKey kExtendedKeys[] = {
    {KEY_UP, 72},     {KEY_DOWN, 80},   {KEY_LEFT, 75},  {KEY_RIGHT, 77}, {KEY_HOME, 71},
    {KEY_END, 79},    {KEY_PPAGE, 73},  {KEY_NPAGE, 81}, {KEY_IC, 82},    {KEY_DC, 83},
    {KEY_A1, 71},     {KEY_A3, 73},     {KEY_C1, 79},    {KEY_C3, 81},    {KEY_BTAB, 15},
    {KEY_F(1), 59},   {KEY_F(2), 60},   {KEY_F(3), 61},  {KEY_F(4), 62},  {KEY_F(5), 63},
    {KEY_F(6), 64},   {KEY_F(7), 65},   {KEY_F(8), 66},  {KEY_F(9), 67},  {KEY_F(10), 68},
    {KEY_F(11), 133}, {KEY_F(12), 134},
};

std::string size_message(int columns, int rows) {
  return "Quellmark needs a terminal of at least " + std::to_string(kConsoleColumns) + " x " +
         std::to_string(kConsoleRows) + "; this one is " + std::to_string(columns) + " x " +
         std::to_string(rows);
}

// The text broken into lines of at most width characters, at blanks; a
// word longer than a line is cut.
std::vector<std::string> wrap_words(const std::string& text, int width) {
  const size_t limit = static_cast<size_t>(std::max(width, 1));
  std::vector<std::string> lines(1);
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find(' ', start);
    if (end == std::string::npos) end = text.size();
    std::string word = text.substr(start, end - start);
    start = end + 1;
    if (!lines.back().empty() && lines.back().size() + 1 + word.size() <= limit) {
      lines.back() += " " + word;
      continue;
    }
    if (!lines.back().empty()) lines.emplace_back();
    while (word.size() > limit) {
      lines.back() = word.substr(0, limit);
      word.erase(0, limit);
      lines.emplace_back();
    }
    lines.back() = word;
  }
  return lines;
}

// What a terminal too small for the console shows: the full message where it
// fits, else shorter ones, each wrapped to the width.
std::vector<std::string> too_small_lines(int columns, int rows) {
  const std::string sizes = std::to_string(kConsoleColumns) + " x " +
                            std::to_string(kConsoleRows);
  const std::string size = std::to_string(columns) + " x " + std::to_string(rows);
  const std::string texts[] = {
      size_message(columns, rows) + ". Make it larger to go on.",
      size_message(columns, rows),
      "Quellmark needs " + sizes + "; this is " + size,
      "Needs " + sizes + "; is " + size,
      "Needs " + sizes,
  };
  std::vector<std::string> lines;
  for (const std::string& text : texts) {
    lines = wrap_words(text, columns);
    if (static_cast<int>(lines.size()) <= rows) break;
  }
  return lines;
}

std::string cannot_use_terminal() {
  const char* term = std::getenv("TERM");
  return std::string("Quellmark cannot use this terminal (TERM=") + (term ? term : "") + ")";
}

bool fits(int columns, int rows) { return columns >= kConsoleColumns && rows >= kConsoleRows; }

// The terminal's size from the kernel; false when it does not say.
bool terminal_size(int* columns, int* rows) {
  for (int fd : {STDOUT_FILENO, STDIN_FILENO}) {
    winsize size{};
    if (ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
      *columns = size.ws_col;
      *rows = size.ws_row;
      return true;
    }
  }
  return false;
}

// A terminfo string as bytes to send: padding ("$<5>") dropped, since a
// terminal emulator needs none.
std::string without_padding(const char* capability) {
  std::string out;
  for (const char* p = capability; *p != '\0'; ++p) {
    if (p[0] == '$' && p[1] == '<') {
      const char* end = std::strchr(p, '>');
      if (end != nullptr) {
        p = end;
        continue;
      }
    }
    out += *p;
  }
  return out;
}

KeyRead key_text(std::string text) { return KeyRead{KeyRead::Kind::Key, std::move(text), 0}; }

KeyRead extended_key(unsigned char scan_code) {
  return key_text(std::string(1, '\0') + static_cast<char>(scan_code));
}

KeyRead interrupted(int signal) { return KeyRead{KeyRead::Kind::Interrupted, "", signal}; }

class TerminalBackend final : public ConsoleBackend {
 public:
  explicit TerminalBackend(SCREEN* screen);
  ~TerminalBackend() override;
  TerminalBackend(const TerminalBackend&) = delete;
  TerminalBackend& operator=(const TerminalBackend&) = delete;

  KeyRead read_key() override;
  void show(const ScreenModel& model) override;
  void bell() override;
  void finish(const ScreenModel& model) override;

 private:
  // What a key from curses means to the program; none for a key it never sees.
  bool translate_character(wint_t c, KeyRead* key);
  bool translate_key_code(wint_t c, KeyRead* key);
  bool wait_for_input(bool* hangup);

  void build_glyphs();
  attr_t attributes_of(const Cell& cell, short* pair);
  short colour_pair(int foreground, int background);
  void draw_cell(int row, int column, const Cell& cell);
  void paint();
  void place_cursor();
  void handle_resize();
  void print_final_screen(const ScreenModel& model);

  SCREEN* screen_;
  bool finished_ = false;
  bool too_small_ = false;

  // The last model given to show(), redrawn after a resize.
  ScreenModel model_;
  // What the terminal shows now; cells are drawn only where this differs.
  std::array<Cell, kConsoleRows * kConsoleColumns> shown_{};
  bool shown_valid_ = false;
  int cursor_state_ = -1;  // last curs_set value, -1 before the first

  bool colours_ = false;
  bool sixteen_colours_ = false;
  short pairs_[kPaletteSize][kBackgrounds] = {};  // 0: not allocated yet
  short next_pair_ = 1;

  // What each code page 437 code is drawn as; a plain stand-in where the
  // locale cannot show the real glyph.
  std::array<wchar_t, 256> glyphs_{};
};

TerminalBackend::TerminalBackend(SCREEN* screen) : screen_(screen) {
  raw();
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  keypad(stdscr, TRUE);
  meta(stdscr, TRUE);
  set_escdelay(kEscapeDelayMs);
  // Curses never blocks; waiting for a key is done in wait_for_input.
  nodelay(stdscr, TRUE);
  if (has_colors() && start_color() == OK) {
    colours_ = true;
    sixteen_colours_ = COLORS >= 16;
    // Every console cell has its own colour pair with a real black, so pair 0
    // can stand for the terminal's own colours: outside the console, and as
    // the state that curses returns to after each update, which is then
    // cheaper to reach.
    use_default_colors();
  }
  build_glyphs();
}

TerminalBackend::~TerminalBackend() { finish(model_); }

void TerminalBackend::build_glyphs() {
  for (int code = 0; code < 256; ++code) {
    const auto u = static_cast<wchar_t>(cp437_to_unicode(static_cast<unsigned char>(code)));
    // Shown as itself when the locale can write it and it takes one column.
    char bytes[MB_LEN_MAX];
    std::mbstate_t state{};
    if (wcwidth(u) == 1 && std::wcrtomb(bytes, u, &state) != static_cast<size_t>(-1)) {
      glyphs_[code] = u;
    } else if (code >= 32 && code < 127) {
      glyphs_[code] = static_cast<wchar_t>(code);
    } else if (code == 0) {
      glyphs_[code] = L' ';
    } else if (code == 250 || code == 249 || code == 7) {
      glyphs_[code] = L'.';
    } else {
      glyphs_[code] = L'?';
    }
  }
}

short TerminalBackend::colour_pair(int foreground, int background) {
  short& pair = pairs_[foreground][background];
  if (pair == 0 && next_pair_ < COLOR_PAIRS) {
    if (init_pair(next_pair_, static_cast<short>(foreground), static_cast<short>(background)) ==
        OK) {
      pair = next_pair_++;
    }
  }
  return pair;
}

attr_t TerminalBackend::attributes_of(const Cell& cell, short* pair) {
  attr_t attributes = A_NORMAL;
  if (cell.foreground >= kPaletteSize) attributes |= A_BLINK;
  const int foreground = cell.foreground % kPaletteSize;
  const int background = cell.background % kBackgrounds;
  const bool bright = foreground >= 8;
  *pair = 0;
  if (!colours_) {
    // A monochrome terminal still tells bright text and light backgrounds apart.
    if (bright) attributes |= A_BOLD;
    if (background != 0) attributes |= A_REVERSE;
    return attributes;
  }
  int curses_foreground = kCursesBase[foreground % 8];
  if (bright) {
    if (sixteen_colours_) {
      curses_foreground += 8;
    } else {
      attributes |= A_BOLD;
    }
  }
  *pair = colour_pair(curses_foreground, kCursesBase[background]);
  return attributes;
}

void TerminalBackend::draw_cell(int row, int column, const Cell& cell) {
  short pair = 0;
  const attr_t attributes = attributes_of(cell, &pair);
  const wchar_t text[2] = {glyphs_[cell.code], L'\0'};
  cchar_t c;
  setcchar(&c, text, attributes, pair, nullptr);
  mvadd_wch(row - 1, column - 1, &c);
}

void TerminalBackend::place_cursor() {
  const int state = model_.cursor_visible ? 1 : 0;
  if (model_.cursor_visible) {
    leaveok(stdscr, FALSE);
    move(model_.cursor_row - 1, std::min(model_.cursor_column, kConsoleColumns) - 1);
  } else {
    // The hidden cursor may stay wherever the last change left it.
    leaveok(stdscr, TRUE);
  }
  if (state != cursor_state_) {
    curs_set(state);
    cursor_state_ = state;
  }
}

void TerminalBackend::paint() {
  for (int row = 1; row <= kConsoleRows; ++row) {
    for (int column = 1; column <= kConsoleColumns; ++column) {
      const Cell& cell = model_.at(row, column);
      Cell& shown = shown_[(row - 1) * kConsoleColumns + (column - 1)];
      if (shown_valid_ && shown == cell) continue;
      draw_cell(row, column, cell);
      shown = cell;
    }
  }
  shown_valid_ = true;
  place_cursor();
  refresh();
}

void TerminalBackend::show(const ScreenModel& model) {
  if (finished_) return;
  model_ = model;
  if (too_small_) return;
  paint();
}

void TerminalBackend::handle_resize() {
  too_small_ = !fits(COLS, LINES);
  attrset(A_NORMAL);
  erase();
  // The terminal may have reflowed or lost what it showed: repaint it all.
  clearok(curscr, TRUE);
  shown_valid_ = false;
  if (!too_small_) {
    paint();
    return;
  }
  const std::vector<std::string> lines = too_small_lines(COLS, LINES);
  for (size_t i = 0; i < lines.size() && static_cast<int>(i) < LINES; ++i) {
    mvaddstr(static_cast<int>(i), 0, lines[i].c_str());
  }
  leaveok(stdscr, TRUE);
  refresh();
}

void TerminalBackend::bell() {
  if (!finished_) beep();
}

bool TerminalBackend::translate_character(wint_t c, KeyRead* key) {
  switch (c) {
    case '\r':
    case '\n':
      *key = key_text("\r");
      return true;
    case 127:
    case '\b':
      *key = key_text("\b");
      return true;
    case 3:
      // Raw mode turns Ctrl-C into a byte; it still means "stop".
      *key = interrupted(SIGINT);
      return true;
    case 0:
      // A lone zero would look like the start of an extended key.
      return false;
    default:
      break;
  }
  if (c < 32) {
    *key = key_text(std::string(1, static_cast<char>(c)));
    return true;
  }
  const int code = unicode_to_cp437(static_cast<char32_t>(c));
  if (code < 0) return false;
  *key = key_text(std::string(1, static_cast<char>(code)));
  return true;
}

bool TerminalBackend::translate_key_code(wint_t c, KeyRead* key) {
  if (c == KEY_ENTER) {
    *key = key_text("\r");
    return true;
  }
  if (c == KEY_BACKSPACE) {
    *key = key_text("\b");
    return true;
  }
  for (const ExtendedKey& extended : kExtendedKeys) {
    if (static_cast<wint_t>(extended.curses_key) == c) {
      *key = extended_key(extended.scan_code);
      return true;
    }
  }
  return false;
}

// Blocks until input can be read or a signal arrives (poll is never
// restarted after a signal, so SIGTERM and resizes are noticed at once).
bool TerminalBackend::wait_for_input(bool* hangup) {
  pollfd input{STDIN_FILENO, POLLIN, 0};
  const int ready = poll(&input, 1, -1);
  if (ready < 0) return errno == EINTR;
  if ((input.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) *hangup = true;
  return true;
}

KeyRead TerminalBackend::read_key() {
  if (finished_) return KeyRead{KeyRead::Kind::InputEnded, "", 0};
  bool hangup = false;
  for (;;) {
    if (interrupt_signal != 0) return interrupted(interrupt_signal);
    // Curses may hold keys it has already read, so ask it first and wait
    // on the input only when it has nothing.
    wint_t c = 0;
    const int got = get_wch(&c);
    if (got == ERR) {
      if (interrupt_signal != 0) return interrupted(interrupt_signal);
      if (hangup || !wait_for_input(&hangup)) return KeyRead{KeyRead::Kind::InputEnded, "", 0};
      continue;
    }
    hangup = false;
    KeyRead key;
    if (got == KEY_CODE_YES) {
      if (c == KEY_RESIZE) {
        handle_resize();
        continue;
      }
      if (!translate_key_code(c, &key)) continue;
    } else if (!translate_character(c, &key)) {
      continue;
    }
    // While the console cannot be seen, only the ways out are taken.
    if (too_small_ && key.kind == KeyRead::Kind::Key && key.key != "\x1b") continue;
    return key;
  }
}

void TerminalBackend::print_final_screen(const ScreenModel& model) {
  int last_row = 0;
  for (int row = 1; row <= kConsoleRows; ++row) {
    for (int column = 1; column <= kConsoleColumns; ++column) {
      if (glyphs_[model.at(row, column).code] != L' ') last_row = row;
    }
  }
  std::string out;
  for (int row = 1; row <= last_row; ++row) {
    std::string line;
    size_t kept = 0;
    for (int column = 1; column <= kConsoleColumns; ++column) {
      const wchar_t glyph = glyphs_[model.at(row, column).code];
      char bytes[MB_LEN_MAX];
      std::mbstate_t state{};
      const size_t length = std::wcrtomb(bytes, glyph, &state);
      line.append(bytes, length == static_cast<size_t>(-1) ? 0 : length);
      if (glyph != L' ') kept = line.size();
    }
    line.resize(kept);
    out += line;
    out += '\n';
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fflush(stdout);
}

void TerminalBackend::finish(const ScreenModel& model) {
  if (finished_) return;
  finished_ = true;
  // Where the terminal has no separate screen for full-screen programs, the
  // last screen would stay in place with the cursor at the bottom: clear it,
  // so that the text below lands where the screen was.
  const char* leave_full_screen = tigetstr("rmcup");
  const bool keeps_screen = leave_full_screen == nullptr ||
                            leave_full_screen == reinterpret_cast<char*>(-1) ||
                            *leave_full_screen == '\0';
  endwin();
  if (keeps_screen) {
    const char* clear = tigetstr("clear");
    if (clear != nullptr && clear != reinterpret_cast<char*>(-1)) {
      std::fputs(without_padding(clear).c_str(), stdout);
    }
  }
  // The last screen stays readable above the shell's next prompt.
  print_final_screen(model);
  delscreen(screen_);
  screen_ = nullptr;
}

}  // namespace

std::unique_ptr<ConsoleBackend> make_terminal_backend(std::string* error) {
  int columns = 0;
  int rows = 0;
  if (terminal_size(&columns, &rows) && !fits(columns, rows)) {
    *error = size_message(columns, rows);
    return nullptr;
  }
  std::setlocale(LC_ALL, "");
  SCREEN* screen = newterm(nullptr, stdout, stdin);
  if (screen == nullptr) {
    *error = cannot_use_terminal();
    return nullptr;
  }
  set_term(screen);
  // Without cursor addressing (TERM=dumb and the like) the console would be
  // drawn blind, all on one line: such a terminal is as good as unknown.
  const char* address_cursor = tigetstr("cup");
  if (address_cursor == nullptr || address_cursor == reinterpret_cast<char*>(-1) ||
      *address_cursor == '\0') {
    endwin();
    delscreen(screen);
    *error = cannot_use_terminal();
    return nullptr;
  }
  if (!fits(COLS, LINES)) {
    endwin();
    delscreen(screen);
    *error = size_message(COLS, LINES);
    return nullptr;
  }
  return std::make_unique<TerminalBackend>(screen);
}

}  // namespace qm
