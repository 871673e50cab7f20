// Skeleton dispatch: each skeleton line copied, expanded or obeyed by its first character.
#include "generate/generate.h"

#include "generate/char_number.h"
#include "generate/macro_scan.h"
#include "text/line_file.h"
#include "text/text.h"

namespace qm {
namespace {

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
  while (!skeleton.at_end()) {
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
