/*
 * Redraws through the backend only when the model changed, also before each key wait.
 */
#include "driver/text_console.h"

namespace qm {

void TextConsole::show() {
  if (!changed()) return;
  backend_.show(model());
  // Not reached if the backend throws.
  mark_shown();
}

KeyRead TextConsole::wait_key() {
  show();
  return backend_.read_key();
}

void TextConsole::beep() { backend_.bell(); }

}  // namespace qm
