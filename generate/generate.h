// Program generation: the skeleton read line by line and written to the output program.
#pragma once

#include <string_view>

#include "template/generator_state.h"

namespace qm {

class InputLineFile;
class OutputLineFile;
class ProvenanceLog;

// Every writing pass below notes in *log, when log is not null, where each
// line it writes came from (see provenance.h); a run without a log pays
// nothing for it.

// Reads the skeleton to its end and writes the whole output program.
// Changes only state->current_field (through the field blocks).
void dispatch_skeleton(GeneratorState* state, InputLineFile& skeleton, OutputLineFile& output,
                       ProvenanceLog* log = nullptr);

// Field blocks: read the block and its terminator line, write the repetitions.
void read_field_block(GeneratorState* state, Number first_field, InputLineFile& skeleton,
                      OutputLineFile& output, ProvenanceLog* log = nullptr);
void read_x_block(GeneratorState* state, std::string_view directive_line, InputLineFile& skeleton,
                  OutputLineFile& output, ProvenanceLog* log = nullptr);

// True when the text holds a macro opener: an ampersand whose next ampersand
// stands exactly two positions after it. first_only: look at the first
// ampersand only (plain lines); otherwise at any ampersand (block lines).
bool holds_macro(std::string_view line, bool first_only);

// The macro codes of fields, which expand_macros fills in from the current
// field; the codes of entries come from kEntryKeys (template/entry_keys.h).
inline constexpr std::string_view kFieldMacroCodes = "BXIYELlmPpqHJZV";
// True for a code that expand_macros fills in; any other gives nothing.
bool is_macro_code(char code);

// Every macro of the line replaced by its value for field current_field.
Text expand_macros(std::string_view line, const GeneratorState& state, Number current_field);
// Appending form, for the hot path.
void expand_macros_into(Text& out, std::string_view line, const GeneratorState& state,
                        Number current_field);

// Screen statements, from the directive at skeleton line directive_line
// (for the log: each statement notes its literal or field).
void write_literal_displays(const GeneratorState& state, OutputLineFile& output,
                            ProvenanceLog* log = nullptr, long directive_line = 0);
void write_field_blankings(const GeneratorState& state, OutputLineFile& output,
                           ProvenanceLog* log = nullptr, long directive_line = 0);

}  // namespace qm
