// The macro-opener test, inlined into the per-line paths.
#pragma once

#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qm {

// An ampersand opens a macro when the next ampersand stands two places on.
inline bool opens_macro(const char* amp, const char* end) {
  return end - amp > 2 && amp[1] != '&' && amp[2] == '&';
}

// The first ampersand of the bytes from p to end, or null. Skeleton lines
// are short, so an inline 16-byte scan beats a call to memchr per line.
inline const char* find_ampersand(const char* p, const char* end) {
#if defined(__SSE2__)
  if (end - p >= 16) {
    const __m128i ampersands = _mm_set1_epi8('&');
    for (;;) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      const int mask = _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, ampersands));
      if (mask != 0) return p + __builtin_ctz(static_cast<unsigned>(mask));
      if (end - p <= 16) return nullptr;
      // The last step overlaps the bytes already seen rather than reading past the end.
      p = end - p >= 32 ? p + 16 : end - 16;
    }
  }
#endif
  return static_cast<const char*>(std::memchr(p, '&', static_cast<size_t>(end - p)));
}

// Calls visit(position) for every ampersand that the expansion of a line
// takes as the start of a macro: the first one, then the first one from
// three places on (its code and the character after it are used up whatever
// they are), until visit returns false.
template <typename Visit>
void for_each_macro_start(std::string_view line, Visit visit) {
  for (size_t p = line.find('&'); p != std::string_view::npos; p = line.find('&', p + 3)) {
    if (!visit(p) || p + 3 >= line.size()) return;
  }
}

// holds_macro(line, true): only the line's first ampersand is looked at.
inline bool first_ampersand_opens_macro(std::string_view line) {
  if (line.size() < 3) return false;
  const char* const end = line.data() + line.size();
  const char* amp = find_ampersand(line.data(), end);
  return amp != nullptr && opens_macro(amp, end);
}

}  // namespace qm
