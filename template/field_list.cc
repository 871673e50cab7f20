// The field list: field names, second names, and the kind of each named field.
#include "template/template_passes.h"

#include <string>
#include <string_view>

#include "template/template_lines.h"
#include "text/fatal_error.h"
#include "text/line_file.h"
#include "text/text.h"

namespace qm {

namespace {

// A full table stops the run with a message naming it, placed at the line
// that would not fit.
[[noreturn]] void report_full(Failure kind, const char* table, int capacity,
                              const InputLineFile& template_file) {
  throw FatalError(kind,
                   std::string("Too many ") + table + " (at most " + std::to_string(capacity) + ")",
                   template_file.name(), template_file.line_number());
}

}  // namespace

void read_field_list(GeneratorState* state, InputLineFile& template_file) {
  Text line;
  for (;;) {
    template_file.read_line(line);
    switch (list_line_kind(line)) {
      case ListLine::End:
        return;
      case ListLine::Name:
        if (state->field_count >= kFieldCapacity) {
          report_full(Failure::TooManyFieldNames, "field names", kFieldCapacity, template_file);
        }
        state->fields[++state->field_count].name = line.substr(1);
        break;
      case ListLine::SecondName:
        if (state->second_name_count >= kSecondNameCapacity) {
          report_full(Failure::TooManySecondNames, "second names", kSecondNameCapacity,
                      template_file);
        }
        state->second_names[++state->second_name_count] = line.substr(1);
        break;
      case ListLine::Rules:
        if (state->field_count > 0) {
          join_rule_words(std::string_view(line).substr(1), &state->fields[state->field_count].rules);
        }
        break;
      case ListLine::Other:
        break;  // comments and anything else yield nothing
    }
  }
}

void join_rule_words(std::string_view line, Text* rules) {
  size_t p = 0;
  for (;;) {
    while (p < line.size() && line[p] == ' ') ++p;
    if (p >= line.size()) return;
    const size_t start = p;
    bool quoted = false;  // inside double quotes a blank belongs to the word
    while (p < line.size() && (quoted || line[p] != ' ')) {
      if (line[p] == '"') quoted = !quoted;
      ++p;
    }
    if (!rules->empty()) *rules += ' ';
    rules->append(line.substr(start, p - start));
  }
}

void classify_fields(GeneratorState* state) {
  for (int field_number = 1; field_number <= state->field_count; ++field_number) {
    classify_field(state, field_number);
  }
}

void classify_field(GeneratorState* state, int field_number) {
  if (field_number < 1 || field_number > kFieldCapacity) return;  // no such field
  ScreenField& field = state->fields[field_number];
  if (field.picture.find_first_of("XA") != std::string::npos) field.alphanumeric = 1;
}

}  // namespace qm
