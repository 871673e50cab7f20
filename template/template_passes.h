// The template passes: the three sections of a template read into the generator state.
#pragma once

#include <string_view>

#include "template/generator_state.h"
#include "template/message_lines.h"

namespace qm {

class InputLineFile;

// Each pass goes on in the template where the previous one stopped.
// Fatal errors are thrown as FatalError; the caller adds the place. The
// template's own faults carry it already (file name and line number): a full
// table ("Too many fields (at most 62)") and a field without its closing at sign.

// Screen layout section: up to and including the first line beginning "$".
void read_screen_layout(GeneratorState* state, InputLineFile& template_file);
// Field list section: up to and including the next line beginning "$".
// A "V" line adds its words to the rules of the field named last (nothing
// before the first "N" line).
void read_field_list(GeneratorState* state, InputLineFile& template_file);
// Appends the words of one "V" line (after its "V") to rules: words are
// separated by blanks, a word in double quotes keeps its blanks, and one
// blank stands between the words in rules.
void join_rule_words(std::string_view line, Text* rules);
// Marks fields 1..field_count alphanumeric (picture holds "X" or "A") or numeric.
void classify_fields(GeneratorState* state);
void classify_field(GeneratorState* state, int field_number);
// Entries section: to the end of the template. Prints its message for a line
// whose first ":" is its last character to messages (the console, at the
// cursor, in a run of the program). A "P"
// value stores its leading number in single precision; one too large for that
// stops the run with "Overflow".
void read_entries(GeneratorState* state, InputLineFile& template_file, MessageLines& messages);

}  // namespace qm
