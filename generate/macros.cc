// Macro expansion: "&", a code character and a closing character replaced by a template value.
#include "generate/generate.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>

#include "generate/macro_scan.h"
#include "template/entry_keys.h"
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

// For each code byte, the row of kEntryKeys whose text it gives; -1 for
// none. (Row numbers rather than member pointers: a constant array of
// member pointers is not reliably null where it was left so.)
constexpr auto kMacroEntryRows = [] {
  std::array<signed char, 256> rows{};
  rows.fill(-1);
  for (size_t i = 0; i < std::size(kEntryKeys); ++i) {
    for (char code : kEntryKeys[i].macro_codes) {
      rows[static_cast<unsigned char>(code)] = static_cast<signed char>(i);
    }
  }
  return rows;
}();

// Appends the value of one macro code for field f (nothing for a code
// outside the table): an entry's text, or one of kFieldMacroCodes. Field numbers are computed in single precision and
// rounded by the state's table reads.
void append_value(Text& out, char code, const GeneratorState& state, Number f) {
  if (const int row = kMacroEntryRows[static_cast<unsigned char>(code)]; row >= 0) {
    out += state.entries.*kEntryKeys[row].text;
    return;
  }
  const Number n = static_cast<Number>(state.field_count);
  // clang-format off: one row per code reads as the table it is.
  switch (code) {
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
    case 'r': out += state.field(f).rules; break;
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

bool is_macro_code(char code) {
  return entry_of_macro_code(code) != nullptr ||
         (code != '\0' && kFieldMacroCodes.find(code) != std::string_view::npos);
}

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
  size_t copied = 0;  // the bytes of line up to here are dealt with
  for_each_macro_start(line, [&](size_t amp) {
    out.append(line.substr(copied, amp - copied));
    if (amp + 1 < line.size()) append_value(out, line[amp + 1], state, current_field);
    check_expanded_length(&out, start);
    copied = std::min(amp + 3, line.size());
    return true;
  });
  out.append(line.substr(copied));
  check_expanded_length(&out, start);
}

Text expand_macros(std::string_view line, const GeneratorState& state, Number current_field) {
  Text out;
  expand_macros_into(out, line, state, current_field);
  return out;
}

}  // namespace qm
