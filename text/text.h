// Texts and numbers: the exact conversions on which every generated character depends.
#pragma once

#include <string>
#include <string_view>

namespace qm {

// A text is a byte string of 0 to kMaxTextLength bytes; positions count from 1.
using Text = std::string;
inline constexpr int kMaxTextLength = 32767;

// The numbers of the generator state are single precision.
using Number = float;

// The one way a number becomes text: a blank or "-", then the digits, with 7
// significant digits ("E" exponent) for single and 16 ("D" exponent) for
// double precision.
Text number_text(float value);
Text number_text(double value);

// The number at the start of s (0 when there is none), in double precision.
// Throws FatalError "Type mismatch" or "Overflow".
double leading_number(std::string_view s);

// Nearest whole number, halves to even. Outside -32768..32767: "Overflow".
int whole_number(double value);

// Text operations. Counts and positions are whole numbers; an impossible
// argument throws FatalError "Illegal function call" and changes nothing.
int text_length(std::string_view s);
Text join_text(std::string_view a, std::string_view b);
Text left_part(std::string_view s, int n);
Text right_part(std::string_view s, int n);
Text middle_part(std::string_view s, int start, int n);
void overwrite_part(Text& s, int start, int n, std::string_view r);
int find_text(int start, std::string_view s, std::string_view p);
Text trim_trailing(std::string_view s);
Text blanks(int n);
Text repeat_char(int n, int c);
Text char_text(int c);
int first_code(std::string_view s);

}  // namespace qm
