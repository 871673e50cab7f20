// Macro expansion: "&", a code character and a closing character replaced by a template value.
#include "generate/generate.h"

#include <cstring>

#include "generate/macro_scan.h"
#include "text/fatal_error.h"
#include "text/text.h"

namespace qm {
namespace {

// Appends number_text of a whole single-precision value. Below 10,000,000 in
// magnitude number_text gives exactly the sign character and the digits, so
// field lengths need no general conversion.
void append_whole_number(Text& out, int value) {
  if (value <= -10000000 || value >= 10000000) {
    out += number_text(static_cast<Number>(value));
    return;
  }
  char digits[12];
  char* const end = digits + sizeof digits;
  char* p = end;
  unsigned magnitude = value < 0 ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
  do {
    *--p = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  *--p = value < 0 ? '-' : ' ';
  out.append(p, static_cast<size_t>(end - p));
}

// Appends the value of one macro code for field f (nothing for a code
// outside the table). Field numbers are computed in single precision and
// rounded by the state's table reads.
void append_value(Text& out, char code, const GeneratorState& state, Number f) {
  const Entries& e = state.entries;
  const Number n = static_cast<Number>(state.field_count);
  // clang-format off: one row per code reads as the table it is.
  switch (code) {
    case 'A': out += e.entry_A; break;
    case '1': case 'n': out += e.entry_1; break;
    case '2': case 'o': out += e.entry_2; break;
    case '3': out += e.entry_3; break;
    case '4': out += e.entry_4; break;
    case '5': out += e.entry_5; break;
    case 'R': out += e.entry_R; break;
    case 'C': out += e.entry_C; break;
    case 'S': out += e.entry_S; break;
    case 'F': out += e.entry_F; break;
    case 'B': case 'X': append_whole_number(out, state.field(f).length); break;
    case 'I': out += state.field(f).name; break;
    case 'Y': out += state.second_name(f); break;
    case 'E': out += state.field(f).picture; break;
    case 'L': out += state.field(f).row_text; break;
    case 'l': out += state.field(2.0f * f - 1.0f).row_text; break;
    case 'm': out += state.field(2.0f * f).row_text; break;
    case 'P': out += state.field(f).column_text; break;
    case 'p': out += state.field(2.0f * f - 1.0f).column_text; break;
    case 'q': out += state.field(2.0f * f).column_text; break;
    case 'H':
      if (f > 1.0f && f <= n) {
        out += state.field(f - 1.0f).name;
      } else if (f == 1.0f) {
        out += '0';
      }
      break;
    case 'J':
      if (f < n) {
        out += state.field(f + 1.0f).name;
      } else {
        out += '0';
      }
      break;
    case 'Z': out += state.field(f).alphanumeric == 1 ? "SPACES" : "ZEROS"; break;
    case 'V':
      if (state.field(f).alphanumeric == 0) out += "CONVERT";
      break;
    default: break;
  }
  // clang-format on
}

// An expanded line is a text like any other: joining past its limit is an
// error, checked after every value so that values cannot pile up first. The
// buffer is left as it was found.
void check_expanded_length(Text* out, size_t start) {
  if (out->size() - start > static_cast<size_t>(kMaxTextLength)) {
    out->resize(start);
    throw FatalError(kIllegalFunctionCall);
  }
}

}  // namespace

bool holds_macro(std::string_view line, bool first_only) {
  if (first_only) return first_ampersand_opens_macro(line);
  if (line.empty()) return false;
  const char* p = line.data();
  const char* const end = p + line.size();
  while (const char* amp =
             static_cast<const char*>(std::memchr(p, '&', static_cast<size_t>(end - p)))) {
    if (opens_macro(amp, end)) return true;
    p = amp + 1;
  }
  return false;
}

void expand_macros_into(Text& out, std::string_view line, const GeneratorState& state,
                        Number current_field) {
  if (line.empty()) return;
  const size_t start = out.size();
  const char* p = line.data();
  const char* const end = p + line.size();
  while (p < end) {
    const char* amp = static_cast<const char*>(std::memchr(p, '&', static_cast<size_t>(end - p)));
    if (amp == nullptr) {
      out.append(p, static_cast<size_t>(end - p));
      break;
    }
    out.append(p, static_cast<size_t>(amp - p));
    // Every ampersand starts a macro; the character after the code is
    // skipped whatever it is.
    if (end - amp > 1) append_value(out, amp[1], state, current_field);
    check_expanded_length(&out, start);
    if (end - amp <= 3) break;
    p = amp + 3;
  }
  check_expanded_length(&out, start);
}

Text expand_macros(std::string_view line, const GeneratorState& state, Number current_field) {
  Text out;
  expand_macros_into(out, line, state, current_field);
  return out;
}

}  // namespace qm
