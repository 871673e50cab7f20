// The console through pipes: keys from standard input, the final screen to standard output.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "driver/text_console.h"

namespace qm {

// Used whenever standard input or output is not a terminal, so that a run
// can be scripted. Every byte of input is one key: line feed (10) is Enter,
// 127 is Backspace, 27 is Escape at once, bytes from 128 on are UTF-8 and
// give the code page 437 code of their character (one without a code is
// dropped). Nothing is drawn while the run lasts; finish() writes the 25 rows.
class HeadlessBackend : public ConsoleBackend {
 public:
  HeadlessBackend(int input_fd, int output_fd);

  KeyRead read_key() override;
  void show(const ScreenModel&) override {}
  void bell() override {}
  bool attended() const override { return false; }
  // Writes the 25 rows once, however the run ended.
  void finish(const ScreenModel& model) override;

 private:
  static constexpr size_t kBufferSize = 4096;  // bytes read at a time

  // Reads more input: false at its end. Returns early with interrupted set
  // when a signal stops the wait.
  bool fill(bool* interrupted);
  // The next byte, or -1 at the end of input (-2 interrupted).
  int next_byte();

  int input_fd_;
  int output_fd_;
  char buffer_[kBufferSize];
  size_t begin_ = 0;
  size_t end_ = 0;
  bool input_ended_ = false;
  bool finished_ = false;
};

// The screen as 25 lines of UTF-8: each row's cells without trailing blanks,
// codes 32 to 126 as ASCII and every other code as its code page 437 glyph.
std::string screen_dump(const ScreenModel& model);

}  // namespace qm
