// The one-line input field in which the user types a file name.
#pragma once

#include "driver/text_console.h"
#include "text/text.h"

namespace qm {

// How a field was left. Escape is an ordinary outcome, returned rather than
// acted on, so that the caller decides how the run ends. Refused: a
// character came for the last cell on a console that nobody attends.
struct FieldResult {
  enum class Outcome { Entered, Escaped, InputEnded, Interrupted, Refused };
  Outcome outcome = Outcome::Entered;
  Text text;       // for Entered: the typed text, 0 to width - 1 codes
  int signal = 0;  // for Interrupted: the signal that stopped the wait
};

// The code that marks an empty cell of a field: a small centred dot.
inline constexpr unsigned char kFieldFill = 250;

// Draws a field of width cells at (row, first_column) and lets the user type
// into it until Enter or Escape. The typed text lives only in the screen
// cells; on Enter it is read back from them up to the first fill character.
// The cursor is hidden from the first call on; on return the colours are
// light grey on black. row is 1 to 23, so that the line end after each piece
// never scrolls.
FieldResult edit_field(TextConsole& console, int row, int first_column, int width);

}  // namespace qm
