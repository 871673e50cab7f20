// The console on a real terminal, through ncursesw.
#pragma once

#include <memory>
#include <string>

#include "driver/text_console.h"

namespace qm {

// Takes over the terminal on standard input and output. Returns null and sets
// *error to a message for the user (for instance a terminal smaller than
// 80 x 25) when it cannot; nothing has been drawn then. The backend restores
// the terminal in finish() and in its destructor.
std::unique_ptr<ConsoleBackend> make_terminal_backend(std::string* error);

}  // namespace qm
