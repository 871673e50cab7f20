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

// The text without its trailing blanks.
Text trim_trailing(std::string_view s);
// n blanks; a count outside 0..kMaxTextLength throws FatalError "Illegal
// function call".
Text blanks(int n);

}  // namespace qm
