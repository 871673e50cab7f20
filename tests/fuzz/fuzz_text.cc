// Fuzz target: the text and number conversions on arbitrary text.
//
// The first 8 bytes give two counts for the text operations; the rest is the
// text. Besides crashes and sanitizer reports, it checks the contracts that
// generation relies on: a number read from a text is finite and never -0,
// number_text always begins with a blank or a minus sign and reads back as
// (nearly) the same number, and the text operations keep their bounds.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "text/fatal_error.h"
#include "text/text.h"

namespace {

[[noreturn]] void fault(const char* what, std::string_view detail) {
  std::fprintf(stderr, "fuzz_text: %s: [%.*s]\n", what, static_cast<int>(detail.size()),
               detail.data());
  std::abort();
}

void expect_message(const qm::FatalError& error, const char* message, std::string_view input) {
  if (std::strcmp(error.message(), message) != 0) fault(error.message(), input);
}

// number_text of a finite value: a blank or "-", then digits, a point and
// an exponent; read back it gives the value to within its precision.
template <typename Real>
void check_number_text(Real value, double tolerance) {
  const qm::Text text = qm::number_text(value);
  if (text.size() < 2 || (text[0] != ' ' && text[0] != '-')) fault("number_text form", text);
  if ((text[0] == '-') != (value < 0)) fault("number_text sign", text);
  for (char c : text.substr(1)) {
    if (!(c >= '0' && c <= '9') && c != '.' && c != 'E' && c != 'D' && c != '+' && c != '-') {
      fault("number_text character", text);
    }
  }
  // Rounded to its digits, the largest doubles read back beyond the range.
  if (std::fabs(static_cast<double>(value)) > 1e307) return;
  double back = 0;
  try {
    back = qm::leading_number(text);
  } catch (const qm::FatalError&) {
    fault("number_text does not read back", text);
  }
  const double expected = static_cast<double>(value);
  if (std::fabs(back - expected) > tolerance * std::fabs(expected)) {
    fault("number_text reads back as another number", text);
  }
}

void check_number(std::string_view s) {
  double value = 0;
  try {
    value = qm::leading_number(s);
  } catch (const qm::FatalError& error) {
    if (std::strcmp(error.message(), qm::kTypeMismatch) != 0 &&
        std::strcmp(error.message(), qm::kOverflow) != 0) {
      fault(error.message(), s);
    }
    return;
  }
  if (!std::isfinite(value)) fault("leading_number not finite", s);
  if (value == 0 && std::signbit(value)) fault("leading_number gave -0", s);
  check_number_text(value, 1e-15);
  const float single = static_cast<float>(value);
  if (std::isfinite(single)) check_number_text(single, 1e-6);

  try {
    const int whole = qm::whole_number(value);
    if (std::fabs(whole - value) > 0.5) fault("whole_number not nearest", s);
  } catch (const qm::FatalError& error) {
    expect_message(error, qm::kOverflow, s);
    if (std::nearbyint(value) >= -32768 && std::nearbyint(value) <= 32767) {
      fault("whole_number refused a value in range", s);
    }
  }
}

// A text operation that may refuse its arguments with "Illegal function call".
template <typename Operation>
void guarded(std::string_view input, Operation operation) {
  try {
    operation();
  } catch (const qm::FatalError& error) {
    expect_message(error, qm::kIllegalFunctionCall, input);
  }
}

void check_text_operations(std::string_view s, int b) {
  const qm::Text trimmed = qm::trim_trailing(s);
  if (!trimmed.empty() && trimmed.back() == ' ') fault("trim_trailing", s);
  guarded(s, [&] {
    if (qm::blanks(b).size() != static_cast<size_t>(b)) fault("blanks", s);
  });
}

int32_t read_count(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, sizeof v);
  // Mostly small counts, sometimes anything at all.
  if ((v & 0xF0000000u) == 0) return static_cast<int32_t>(v % 70000) - 100;
  return static_cast<int32_t>(v);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view whole(reinterpret_cast<const char*>(data), size);
  check_number(whole);
  if (size < 8) return 0;
  const std::string_view text = whole.substr(8);
  check_number(text);
  // Bytes 4 to 7 give the count; the text starts at byte 8.
  check_text_operations(text, read_count(data + 4));
  return 0;
}
