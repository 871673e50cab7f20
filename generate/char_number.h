// The number of one character of a skeleton line, as the directive and terminator tests read it.
#pragma once

#include <cstddef>
#include <string_view>

namespace qm {

class InputLineFile;

// leading_number of the one-character text at index of line (the empty text
// when the line is shorter): the digit's value for "1" to "9" and 0 for every
// other character, without the general parse. A percent sign goes through
// leading_number itself, whose "Type mismatch" is then reported at the
// skeleton's current line.
double char_number(std::string_view line, size_t index, const InputLineFile& skeleton);

// Throws FatalError with message, placed at the skeleton's current line.
[[noreturn]] void fail_at_skeleton_line(const char* message, const InputLineFile& skeleton);

}  // namespace qm
