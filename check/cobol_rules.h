// The COBOL rules that the check holds a template to: pictures and user-defined words.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qm {

// A COBOL picture as the generated program gets it after "PIC".
struct PictureCheck {
  std::string error;      // empty when the picture is sound
  size_t error_index = 0;  // index in the picture of the faulty character
  int width = 0;           // characters the field takes on the screen
  std::string shown;       // those characters: the symbols with their counts written out
};
PictureCheck check_picture(std::string_view picture);

// The picture with its repetition counts written out: X(4)9 as XXXX9.
std::string written_out_picture(std::string_view picture);

// Why a text is not a COBOL user-defined word (empty when it is one), and the
// index of the character at fault.
struct WordCheck {
  std::string error;
  size_t error_index = 0;
};
WordCheck check_cobol_word(std::string_view word);
// Compared without regard to case, as COBOL does.
bool is_reserved_word(std::string_view word);
// The word in capitals, as COBOL compares words.
std::string upper_case(std::string_view word);

}  // namespace qm
