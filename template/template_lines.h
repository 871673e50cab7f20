// What each line of a template is to the section it stands in: the reading rules of the passes.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "text/text.h"

namespace qm {

// The line that ends the screen layout and the field list: one beginning "$".
constexpr bool ends_section(std::string_view line) { return !line.empty() && line[0] == '$'; }

// A line of the screen layout section.
enum class LayoutLine {
  Row,      // the next row of the screen (an empty line too)
  Comment,  // ";": no row
  End,      // "$": ends the section
};

constexpr LayoutLine layout_line_kind(std::string_view line) {
  if (ends_section(line)) return LayoutLine::End;
  if (!line.empty() && line[0] == ';') return LayoutLine::Comment;
  return LayoutLine::Row;
}

// A line of the field list section.
enum class ListLine {
  Name,        // "N": the next field's name, the rest of the line
  SecondName,  // "X": the next second name, the rest of the line
  Rules,       // "V": more rules of the field named last, the rest of the line
  End,         // "$": ends the section
  Other,       // comments, empty lines and anything else: nothing
};

constexpr ListLine list_line_kind(std::string_view line) {
  if (ends_section(line)) return ListLine::End;
  if (line.empty()) return ListLine::Other;
  if (line[0] == 'N') return ListLine::Name;
  if (line[0] == 'X') return ListLine::SecondName;
  if (line[0] == 'V') return ListLine::Rules;
  return ListLine::Other;
}

// A line of the entries section that sets the entry of its key.
struct EntryLine {
  char key = 0;                        // the first character
  size_t colon = std::string_view::npos;  // index of the first ":", npos when none
  Text value;                          // what is stored: after the first colon (the whole
                                       // line without one), trailing blanks removed
  bool without_value = false;          // the first colon is the last character: the pass
                                       // reports "Must be supplied in template file"
};

// An empty line sets nothing: none.
std::optional<EntryLine> read_entry_line(std::string_view line);

}  // namespace qm
