// Skeleton dispatch: each skeleton line copied, expanded or obeyed by its first character.
#include "generate/generate.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstring>

#include "generate/char_number.h"
#include "generate/macro_scan.h"
#include "generate/provenance.h"
#include "generate/skeleton_lines.h"
#include "text/interrupt.h"
#include "text/line_ends.h"
#include "text/line_file.h"
#include "text/text.h"

namespace qm {
namespace {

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
// ampersand that the reader reads as they stand (line_ends_at), each ended
// by CR LF within bytes. *lines counts them.
// Every other line is left to the line-by-line path.
size_t plain_run(std::string_view bytes, long* lines) {
  *lines = 0;
  if (bytes.empty()) return 0;  // its data may be null, which memchr must not see
  const char* const p = bytes.data();
  // No line of the run holds an ampersand: the run ends before the first.
  const void* amp = std::memchr(p, '&', bytes.size());
  const size_t n = amp ? static_cast<size_t>(static_cast<const char*>(amp) - p) : bytes.size();
  size_t pos = 0;  // start of the line being looked at
  long count = 0;
  // Takes the line ended by the carriage return at cr; false when that line,
  // or the line after it, is not for the run.
  auto take = [&](size_t cr) {
    if (cr + 1 >= bytes.size() || p[cr + 1] != kLineFeed) return false;
    if (!line_ends_at(p, pos, cr)) return false;
    pos = cr + 2;
    ++count;
    return pos < n && !directive_character(p[pos]);
  };
  bool more = n > 0 && !directive_character(p[0]);
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i cr_bytes = _mm_set1_epi8(kCarriageReturn);
  while (more && i + 16 <= n) {
    unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(
        _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)), cr_bytes)));
    while (mask != 0 && more) {
      more = take(i + static_cast<size_t>(__builtin_ctz(mask)));
      mask &= mask - 1;
    }
    i += 16;
  }
  i = std::max(i, pos);
#endif
  while (more) {
    const void* hit = i < n ? std::memchr(p + i, kCarriageReturn, n - i) : nullptr;
    if (!hit) break;
    more = take(static_cast<size_t>(static_cast<const char*>(hit) - p));
    i = pos;
  }
  *lines = count;
  return pos;
}

// Copies the plain lines ahead in the skeleton straight to the output, run
// by run, until a line that needs a closer look.
void copy_plain_runs(InputLineFile& skeleton, OutputLineFile& output, ProvenanceLog* log,
                     Number current_field) {
  for (;;) {
    const std::string_view bytes = skeleton.pending_bytes();
    long lines = 0;
    const size_t run = plain_run(bytes, &lines);
    if (run == 0) return;
    check_interrupt();
    if (log != nullptr) {
      log->add(output.line_number() + 1, lines,
               LineOrigin{LineOrigin::Kind::Plain, skeleton.line_number() + 1, 0, current_field});
    }
    output.put_lines_raw(bytes.substr(0, run), lines);
    skeleton.skip_lines(run, lines);
    if (run != bytes.size()) return;
  }
}

// A plain line is expanded only when its first ampersand opens a macro.
inline void write_plain_line(const GeneratorState& state, const Text& line, Text* expanded,
                             OutputLineFile& output, ProvenanceLog* log, long skeleton_line) {
  if (log != nullptr) {
    log->add(output.line_number() + 1, 1,
             LineOrigin{LineOrigin::Kind::Plain, skeleton_line, 0, state.current_field});
  }
  if (!first_ampersand_opens_macro(line)) {
    output.put_line(line);
    return;
  }
  expanded->clear();
  expand_macros_into(*expanded, line, state, state.current_field);
  output.put_line(*expanded);
}

}  // namespace

void dispatch_skeleton(GeneratorState* state, InputLineFile& skeleton, OutputLineFile& output,
                       ProvenanceLog* log) {
  // One line buffer and one expansion buffer serve the whole skeleton.
  Text line;
  Text expanded;
  for (;;) {
    copy_plain_runs(skeleton, output, log, state->current_field);
    if (skeleton.at_end()) return;
    skeleton.read_line(line);
    switch (skeleton_line_kind(line)) {
      case SkeletonLine::LiteralDisplays:
        write_literal_displays(*state, output, log, skeleton.line_number());
        break;
      case SkeletonLine::FieldBlankings:
        write_field_blankings(*state, output, log, skeleton.line_number());
        break;
      case SkeletonLine::BlockToEntryP:
        read_field_block(state, state->entries.entry_P + 1.0f, skeleton, output, log);
        break;
      case SkeletonLine::BlockToEntryY:
        read_field_block(state, static_cast<Number>(leading_number(state->entries.entry_Y) + 1.0),
                         skeleton, output, log);
        break;
      case SkeletonLine::XBlock:
        read_x_block(state, line, skeleton, output, log);
        break;
      case SkeletonLine::BlockFromDigit:
      case SkeletonLine::NumberFails: {
        // The number of the first character alone: "12" starts at field 1,
        // and a percent sign is leading_number's "Type mismatch".
        const double first_field = char_number(line, 0, skeleton);
        if (first_field > 0) {
          read_field_block(state, static_cast<Number>(first_field), skeleton, output, log);
        } else {
          write_plain_line(*state, line, &expanded, output, log, skeleton.line_number());
        }
        break;
      }
      case SkeletonLine::Plain:
        write_plain_line(*state, line, &expanded, output, log, skeleton.line_number());
        break;
    }
  }
}

}  // namespace qm
