#include "text/text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>

#include "text/fatal_error.h"

namespace qm {

namespace {

[[noreturn]] void illegal_function_call() { throw FatalError(kIllegalFunctionCall); }

// ---------------------------------------------------------------------------
// Number to text

// Renders a nonzero finite value from its rounded decimal digits d1 to dD
// (no trailing zeros) and n, the number of digits before the decimal point.
Text render_digits(bool negative, const std::string& digits, int n, int precision,
                   char exponent_letter) {
  const int d = static_cast<int>(digits.size());
  const int t = n - d;
  Text out(1, negative ? '-' : ' ');
  if (n <= precision && t >= -precision) {
    if (t >= 0) {
      out += digits;
      out.append(static_cast<size_t>(t), '0');
    } else if (n >= 1) {
      out.append(digits, 0, static_cast<size_t>(n));
      out += '.';
      out.append(digits, static_cast<size_t>(n));
    } else {
      out += '.';
      out.append(static_cast<size_t>(-n), '0');
      out += digits;
    }
    return out;
  }
  out += digits[0];
  if (d > 1) {
    out += '.';
    out.append(digits, 1);
  }
  const int e = n - 1;
  out += exponent_letter;
  out += e < 0 ? '-' : '+';
  const int magnitude = e < 0 ? -e : e;
  if (magnitude < 10) out += '0';
  out += std::to_string(magnitude);
  return out;
}

// The shared body of both precisions. The digits are rounded from the
// value's exact decimal expansion, a dropped part of one half or more
// upwards: the library's own rounding sends exact halves to even.
template <typename Real>
Text format_number(Real value, int precision, char exponent_letter) {
  if (value == 0) return " 0";
  const bool negative = std::signbit(value);
  if (!std::isfinite(value)) {
    // Not produced by a run; rendered readably rather than as garbage.
    return Text(1, negative ? '-' : ' ') + (std::isnan(value) ? "NaN" : "Inf");
  }
  // Enough digits for the exact expansion of any float (112) or double (767).
  constexpr int kExactDigits = sizeof(Real) == sizeof(float) ? 120 : 800;
  char buf[kExactDigits + 16];
  const Real magnitude = negative ? -value : value;
  auto result = std::to_chars(buf, buf + sizeof buf, magnitude, std::chars_format::scientific,
                              kExactDigits);
  // buf now holds "d.ddd...e+XX", exact and padded with zeros.
  const std::string_view text(buf, static_cast<size_t>(result.ptr - buf));
  const size_t e_pos = text.find('e');
  int exponent = 0;
  const std::string_view exponent_text = text.substr(e_pos + 1);
  const char* first = exponent_text.data();
  if (*first == '+') ++first;
  std::from_chars(first, exponent_text.data() + exponent_text.size(), exponent);
  std::string digits(1, text[0]);
  digits.append(text.substr(2, static_cast<size_t>(precision - 1)));
  if (text[static_cast<size_t>(precision) + 1] >= '5') {
    size_t i = digits.size();
    while (i > 0 && digits[i - 1] == '9') digits[--i] = '0';
    if (i == 0) {
      digits.insert(0, 1, '1');
      ++exponent;
    } else {
      ++digits[i - 1];
    }
  }
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  return render_digits(negative, digits, exponent + 1, precision, exponent_letter);
}

// ---------------------------------------------------------------------------
// Text to number

constexpr size_t kNumberWindow = 255;     // characters looked at by leading_number
constexpr int kMaxSignificantDigits = 18;  // later digits are ignored
constexpr long kExponentClamp = 100000;    // far beyond any finite double

bool is_blank_in_number(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Reads a text from left to right, skipping the characters that a decimal
// number ignores.
class Scanner {
 public:
  explicit Scanner(std::string_view s) : s_(s) {}
  // The next character that counts, or 0 at the end.
  char peek() {
    while (pos_ < s_.size() && is_blank_in_number(s_[pos_])) ++pos_;
    return pos_ < s_.size() ? s_[pos_] : '\0';
  }
  void advance() { ++pos_; }

 private:
  std::string_view s_;
  size_t pos_ = 0;
};

// What a decimal number was written as, for the checks of a following
// "%" or "&".
struct DecimalNumber {
  double value = 0;
  bool has_digits = false;
  bool has_point_or_exponent = false;
  char next = '\0';  // the character at which the number ended, 0 at the end
};

// value = significant * 10^scale, with at most 18 significant digits.
double decimal_value(bool negative, const std::string& significant, long scale) {
  if (significant.empty()) return 0;
  const long top = scale + static_cast<long>(significant.size());  // digits before the point
  if (top > std::numeric_limits<double>::max_exponent10 + 1) throw FatalError(kOverflow);
  if (top < std::numeric_limits<double>::min_exponent10 - 30) return 0;
  const std::string normalised = significant + "e" + std::to_string(scale);
  double value = std::strtod(normalised.c_str(), nullptr);
  if (value >= std::numeric_limits<double>::max()) throw FatalError(kOverflow);
  if (value == 0) return 0;
  return negative ? -value : value;
}

DecimalNumber read_decimal(std::string_view s) {
  Scanner in(s);
  DecimalNumber number;
  bool negative = false;
  if (in.peek() == '+' || in.peek() == '-') {
    negative = in.peek() == '-';
    in.advance();
  }
  std::string significant;
  long scale = 0;
  bool after_point = false;
  for (char c = in.peek();; c = in.peek()) {
    if (c == '.' && !after_point) {
      after_point = true;
      number.has_point_or_exponent = true;
    } else if (is_digit(c)) {
      number.has_digits = true;
      if (significant.empty() && c == '0') {
        if (after_point) --scale;
      } else if (static_cast<int>(significant.size()) < kMaxSignificantDigits) {
        significant += c;
        if (after_point) --scale;
      } else if (!after_point) {
        ++scale;
      }
    } else {
      break;
    }
    in.advance();
  }
  const char letter = in.peek();
  if (letter == 'E' || letter == 'e' || letter == 'D' || letter == 'd') {
    in.advance();
    number.has_point_or_exponent = true;
    bool exponent_negative = false;
    if (in.peek() == '+' || in.peek() == '-') {
      exponent_negative = in.peek() == '-';
      in.advance();
    }
    long exponent = 0;
    while (is_digit(in.peek())) {
      exponent = std::min(exponent * 10 + (in.peek() - '0'), kExponentClamp);
      in.advance();
    }
    scale += exponent_negative ? -exponent : exponent;
  }
  number.next = in.peek();
  number.value = decimal_value(negative, significant, scale);
  return number;
}

int hex_digit_value(char c, int base) {
  int v = -1;
  if (is_digit(c)) v = c - '0';
  else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
  else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
  return v < base ? v : -1;
}

// s begins with "&". Returns the value; *next is the character after it.
double read_based(std::string_view s, char* next, bool* has_digits) {
  size_t pos = 1;
  int base = 8;
  if (pos < s.size() && (s[pos] == 'H' || s[pos] == 'h')) {
    base = 16;
    ++pos;
  } else if (pos < s.size() && (s[pos] == 'O' || s[pos] == 'o')) {
    ++pos;
  }
  bool negative = false;
  if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
    negative = s[pos] == '-';
    ++pos;
  }
  std::uint64_t bits = 0;
  *has_digits = false;
  for (; pos < s.size(); ++pos) {
    const int v = hex_digit_value(s[pos], base);
    if (v < 0) break;
    *has_digits = true;
    bits = bits * static_cast<unsigned>(base) + static_cast<unsigned>(v);
    // Wider than 32 bits has no reading as a signed 16- or 32-bit number.
    if (bits > 0xFFFFFFFFu) throw FatalError(kOverflow);
  }
  *next = pos < s.size() ? s[pos] : '\0';
  std::int64_t value;
  if ((bits >> 16) == 0) {
    value = static_cast<std::int16_t>(static_cast<std::uint16_t>(bits));
  } else {
    value = static_cast<std::int32_t>(static_cast<std::uint32_t>(bits));
  }
  if (value == 0) return 0;
  return static_cast<double>(negative ? -value : value);
}

// The checks of the character that follows a number.
void check_type_suffix(char next, double value, bool has_digits, bool whole_written) {
  if (next == '%') {
    if (!has_digits || !whole_written || value < -32768 || value > 32767) {
      throw FatalError(kTypeMismatch);
    }
  } else if (next == '&') {
    if (!has_digits || !whole_written || value < -2147483648.0 || value > 2147483647.0) {
      throw FatalError(kTypeMismatch);
    }
  }
}

}  // namespace

// ---------------------------------------------------------------------------

Text number_text(float value) { return format_number(value, 7, 'E'); }
Text number_text(double value) { return format_number(value, 16, 'D'); }

double leading_number(std::string_view s) {
  size_t start = 0;
  while (start < s.size() && (s[start] == ' ' || s[start] == '\t' || s[start] == '\n')) ++start;
  const std::string_view window = s.substr(start, kNumberWindow);
  if (!window.empty() && window[0] == '&') {
    char next;
    bool has_digits;
    const double value = read_based(window, &next, &has_digits);
    check_type_suffix(next, value, has_digits, true);
    return value;
  }
  const DecimalNumber number = read_decimal(window);
  check_type_suffix(number.next, number.value, number.has_digits,
                    !number.has_point_or_exponent);
  return number.value;
}

int whole_number(double value) {
  if (!std::isfinite(value)) throw FatalError(kOverflow);
  const double rounded = std::nearbyint(value);  // the default mode: halves to even
  if (rounded < -32768 || rounded > 32767) throw FatalError(kOverflow);
  return static_cast<int>(rounded);
}

// ---------------------------------------------------------------------------
// Text operations

Text trim_trailing(std::string_view s) {
  size_t end = s.size();
  while (end > 0 && s[end - 1] == ' ') --end;
  return Text(s.substr(0, end));
}

Text blanks(int n) {
  // A count beyond the longest text could never be joined to anything.
  if (n < 0 || n > kMaxTextLength) illegal_function_call();
  return Text(static_cast<size_t>(n), ' ');
}

}  // namespace qm
