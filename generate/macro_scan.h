// The macro-opener test, inlined into the per-line paths.
#pragma once

#include <cstring>
#include <string_view>

namespace qm {

// An ampersand opens a macro when the next ampersand stands two places on.
inline bool opens_macro(const char* amp, const char* end) {
  return end - amp > 2 && amp[1] != '&' && amp[2] == '&';
}

// holds_macro(line, true): only the line's first ampersand is looked at.
inline bool first_ampersand_opens_macro(std::string_view line) {
  if (line.size() < 3) return false;
  const char* const end = line.data() + line.size();
  const char* amp = static_cast<const char*>(std::memchr(line.data(), '&', line.size()));
  return amp != nullptr && opens_macro(amp, end);
}

}  // namespace qm
