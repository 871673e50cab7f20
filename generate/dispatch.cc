// Skeleton dispatch: each skeleton line copied, expanded or obeyed by its first character.
#include "generate/generate.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "generate/char_number.h"
#include "generate/macro_scan.h"
#include "text/interrupt.h"
#include "text/line_file.h"
#include "text/text.h"

namespace qm {
namespace {

constexpr char kCarriageReturn = 13;
constexpr char kLineFeed = 10;

// Position of the first carriage return, line feed or ampersand in
// p[0, n), or n when there is none.
inline size_t find_line_special(const char* p, size_t n) {
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i cr = _mm_set1_epi8(kCarriageReturn);
  const __m128i lf = _mm_set1_epi8(kLineFeed);
  const __m128i amp = _mm_set1_epi8('&');
  for (; i + 16 <= n; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf)),
                                     _mm_cmpeq_epi8(v, amp));
    const int mask = _mm_movemask_epi8(hit);
    if (mask != 0) return i + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
  }
#endif
  for (; i < n; ++i) {
    if (p[i] == kCarriageReturn || p[i] == kLineFeed || p[i] == '&') return i;
  }
  return n;
}

// A first character that makes a line a directive (or, for "%", an error).
inline bool directive_character(char c) {
  switch (c) {
    case 'P': case 'B': case 'C': case 'Z': case 'X': case '%':
    case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8': case '9':
      return true;
    default:
      return false;
  }
}

// The length of the run of whole lines at the front of bytes that the
// dispatch would copy exactly as they stand: plain lines without an
// ampersand and without a lone line feed, each ended by CR LF within bytes
// and no longer than a text may be. *lines counts them. Every other line is
// left to the line-by-line path.
size_t plain_run(std::string_view bytes, long* lines) {
  const char* const p = bytes.data();
  const size_t n = bytes.size();
  size_t pos = 0;
  *lines = 0;
  while (pos < n && !directive_character(p[pos])) {
    const size_t stop = pos + find_line_special(p + pos, n - pos);
    if (stop + 1 >= n || p[stop] != kCarriageReturn || p[stop + 1] != kLineFeed ||
        stop - pos > static_cast<size_t>(kMaxTextLength)) {
      break;
    }
    pos = stop + 2;
    ++*lines;
  }
  return pos;
}

// Copies the plain lines ahead in the skeleton straight to the output, run
// by run, until a line that needs a closer look.
void copy_plain_runs(InputLineFile& skeleton, OutputLineFile& output) {
  for (;;) {
    const std::string_view bytes = skeleton.pending_bytes();
    long lines = 0;
    const size_t run = plain_run(bytes, &lines);
    if (run == 0) return;
    check_interrupt();
    output.put_lines_raw(bytes.substr(0, run), lines);
    skeleton.skip_lines(run, lines);
    if (run != bytes.size()) return;
  }
}

// A plain line is expanded only when its first ampersand opens a macro.
inline void write_plain_line(const GeneratorState& state, const Text& line, Text* expanded,
                             OutputLineFile& output) {
  if (!first_ampersand_opens_macro(line)) {
    output.put_line(line);
    return;
  }
  expanded->clear();
  expand_macros_into(*expanded, line, state, state.current_field);
  output.put_line(*expanded);
}

}  // namespace

void dispatch_skeleton(GeneratorState* state, InputLineFile& skeleton, OutputLineFile& output) {
  // One line buffer and one expansion buffer serve the whole skeleton.
  Text line;
  Text expanded;
  for (;;) {
    copy_plain_runs(skeleton, output);
    if (skeleton.at_end()) return;
    skeleton.read_line(line);
    switch (line.empty() ? '\0' : line[0]) {
      case 'P':
        write_literal_displays(*state, output);
        break;
      case 'B':
        write_field_blankings(*state, output);
        break;
      case 'C':
        read_field_block(state, state->entries.entry_P + 1.0f, skeleton, output);
        break;
      case 'Z':
        read_field_block(state, static_cast<Number>(leading_number(state->entries.entry_Y) + 1.0),
                         skeleton, output);
        break;
      case 'X':
        read_x_block(state, line, skeleton, output);
        break;
      case '1':
      case '2':
      case '3':
      case '4':
      case '5':
      case '6':
      case '7':
      case '8':
      case '9':
      case '%': {
        // The number of the first character alone: "12" starts at field 1,
        // and a percent sign is leading_number's "Type mismatch".
        const double first_field = char_number(line, 0, skeleton);
        if (first_field > 0) {
          read_field_block(state, static_cast<Number>(first_field), skeleton, output);
        } else {
          write_plain_line(*state, line, &expanded, output);
        }
        break;
      }
      default:
        write_plain_line(*state, line, &expanded, output);
        break;
    }
  }
}

}  // namespace qm
