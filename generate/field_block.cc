// Field blocks: skeleton lines stored up to their terminator and written once per field.
#include "generate/generate.h"

#include <cmath>
#include <utility>
#include <vector>

#include "generate/char_number.h"
#include "generate/provenance.h"
#include "generate/skeleton_lines.h"
#include "text/fatal_error.h"
#include "text/interrupt.h"
#include "text/line_file.h"
#include "text/text.h"

namespace qm {
namespace {

// One stored line; whether it holds a macro is worked out once for all
// repetitions, since the stored text never changes.
struct BlockLine {
  Text text;
  bool has_macro;
  long skeleton_line;
};

using FieldBlock = std::vector<BlockLine>;

void store_line(FieldBlock* block, Text&& line, const InputLineFile& skeleton) {
  if (block->size() >= static_cast<size_t>(kBlockCapacity)) {
    throw FatalError("Field block longer than 55 lines", skeleton.name(), skeleton.line_number());
  }
  const bool has_macro = holds_macro(line, false);
  block->push_back(BlockLine{std::move(line), has_macro, skeleton.line_number()});
}

// X-block lines are stored with two blanks over their first two characters.
void store_x_line(FieldBlock* block, Text&& line, const InputLineFile& skeleton) {
  if (line.size() < 2) fail_at_skeleton_line(kIllegalFunctionCall, skeleton);
  line[0] = ' ';
  line[1] = ' ';
  store_line(block, std::move(line), skeleton);
}

// The field-block terminator test. True for a line that begins with "N" or a
// digit, or with "Y" when entry_Y is "N" or has a leading number other than
// 0; *value is then the leading number of the tested text.
bool ends_field_block(const Text& line, const GeneratorState& state, const InputLineFile& skeleton,
                      double* value) {
  switch (block_end_kind(line)) {
    case BlockEnd::IfEntryY: {
      const Text& entry_y = state.entries.entry_Y;
      *value = leading_number(entry_y);
      return entry_y == "N" || *value != 0;
    }
    case BlockEnd::AtCount:
      *value = 0;
      return true;
    case BlockEnd::AtDigit:
    case BlockEnd::NumberFails:
      *value = char_number(line, 0, skeleton);
      return true;
    case BlockEnd::None:
      break;
  }
  *value = 0;
  return false;
}

// Counting a range in single precision only terminates while the counter can
// still grow by 1, so both bounds must be whole-number sized.
void check_bound(Number bound, const InputLineFile& skeleton) {
  const double rounded = std::nearbyint(static_cast<double>(bound));
  if (!(rounded >= -32768.0 && rounded <= 32767.0)) fail_at_skeleton_line(kOverflow, skeleton);
}

// Writes the block once for every field from first_field to last_field,
// field by field; current_field is the counter and keeps where it stopped.
void write_field_block(GeneratorState* state, Number first_field, Number last_field,
                       const FieldBlock& block, const InputLineFile& skeleton,
                       OutputLineFile& output, ProvenanceLog* log, LineOrigin::Kind kind) {
  check_bound(first_field, skeleton);
  check_bound(last_field, skeleton);
  const Number entry_p = state->entries.entry_P;
  Text copy;
  for (state->current_field = first_field; state->current_field <= last_field;
       state->current_field += 1.0f) {
    // A block over thousands of fields writes without reading the
    // skeleton, where interruptions are otherwise noticed.
    check_interrupt();
    const Number field = state->current_field;
    for (const BlockLine& stored : block) {
      std::string_view text = stored.text;
      bool in_copy = false;
      if (stored.has_macro) {
        copy.clear();
        expand_macros_into(copy, stored.text, *state, field);
        text = copy;
        in_copy = true;
      }
      if (is_conditional_line(text)) {
        if (field > entry_p) continue;
        if (!in_copy) copy.assign(text);
        copy.replace(0, kConditionalMark.size(), kConditionalMark.size(), ' ');
        text = copy;
      }
      output.put_line(text);
      if (log != nullptr) {
        log->add(output.line_number(), 1,
                 LineOrigin{kind, stored.skeleton_line, static_cast<int>(std::nearbyint(field)), 0});
      }
    }
  }
}

}  // namespace

double char_number(std::string_view line, size_t index, const InputLineFile& skeleton) {
  if (index >= line.size()) return 0;
  const char c = line[index];
  if (is_field_digit(c)) return c - '0';
  if (c != '%') return 0;
  try {
    return leading_number(line.substr(index, 1));
  } catch (FatalError& error) {
    error.set_place_if_unknown(skeleton.name(), skeleton.line_number());
    throw;
  }
}

void fail_at_skeleton_line(const char* message, const InputLineFile& skeleton) {
  throw FatalError(message, skeleton.name(), skeleton.line_number());
}

void read_field_block(GeneratorState* state, Number first_field, InputLineFile& skeleton,
                      OutputLineFile& output, ProvenanceLog* log) {
  FieldBlock block;
  Text line;
  // The line after the directive is a block line whatever it holds.
  skeleton.read_line(line);
  store_line(&block, std::move(line), skeleton);
  double end_value = 0;
  for (;;) {
    skeleton.read_line(line);
    if (ends_field_block(line, *state, skeleton, &end_value)) break;
    store_line(&block, std::move(line), skeleton);
  }
  Number last_field = static_cast<Number>(end_value);
  if (last_field == 0) last_field = static_cast<Number>(state->field_count);
  write_field_block(state, first_field, last_field, block, skeleton, output, log,
                    LineOrigin::Kind::Block);
}

void read_x_block(GeneratorState* state, std::string_view directive_line, InputLineFile& skeleton,
                  OutputLineFile& output, ProvenanceLog* log) {
  const Number first_field = static_cast<Number>(char_number(directive_line, 1, skeleton));
  FieldBlock block;
  Text line;
  skeleton.read_line(line);
  store_x_line(&block, std::move(line), skeleton);
  for (;;) {
    skeleton.read_line(line);
    if (ends_x_block(line)) break;
    store_x_line(&block, std::move(line), skeleton);
  }
  Number last_field = static_cast<Number>(char_number(line, 1, skeleton));
  if (last_field == 0) last_field = static_cast<Number>(state->second_name_count);
  if (x_block_runs_to_entry_p(line)) {
    // current_field is left untouched when there are none.
    if (state->entries.entry_P == 0) return;
    last_field = state->entries.entry_P;
  }
  write_field_block(state, first_field, last_field, block, skeleton, output, log,
                    LineOrigin::Kind::XBlock);
}

}  // namespace qm
