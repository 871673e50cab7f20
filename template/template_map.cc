/*
 * Notes the line numbers where a template's rows, names and entries stand, and fills the generator
 * state from the same text. locate_sections walks the split lines once, moving from layout to
 * field list to entries at the lines beginning "$". map_template then runs the passes on a second
 * reading of the text, in section order, because each goes on where the previous one stopped.
 */
#include "template/template_map.h"

#include <optional>
#include <string>

#include "template/template_lines.h"
#include "template/template_passes.h"
#include "text/input_line_file.h"

namespace qm {

void locate_sections(TemplateMap* map) {
  enum class Section { Layout, FieldList, Entries };
  Section section = Section::Layout;
  for (long n = 1; n <= static_cast<long>(map->lines.size()); ++n) {
    const Text& line = map->lines[n - 1];
    if (section == Section::Layout) {
      switch (layout_line_kind(line)) {
        case LayoutLine::End:
          map->layout_end = n;
          section = Section::FieldList;
          break;
        case LayoutLine::Row:
          // The list starts with a 0, so the first row lands at index 1: lines ";", "AB", "$" give
          // {0, 2} and a layout_end of 3.
          map->row_lines.push_back(n);
          break;
        case LayoutLine::Comment:
          break;
      }
    } else if (section == Section::FieldList) {
      switch (list_line_kind(line)) {
        case ListLine::End:
          map->list_end = n;
          section = Section::Entries;
          break;
        case ListLine::Name:
          map->name_lines.push_back(n);
          break;
        case ListLine::SecondName:
          map->second_name_lines.push_back(n);
          break;
        case ListLine::Other:
          break;
      }
    } else if (const std::optional<EntryLine> entry = read_entry_line(line)) {
      // The cast keeps a byte above 127 from becoming a negative index. A later line with the same
      // key replaces the number.
      map->entry_lines[static_cast<unsigned char>(entry->key)] = n;
    }
  }
}

TemplateMap map_template(const std::string& data, const std::string& file) {
  TemplateMap map;
  map.file = file;
  map.lines = read_lines(data);
  locate_sections(&map);
  auto input = InputLineFile::from_text(data, file);
  DroppedLines messages;
  read_screen_layout(map.state.get(), *input);
  read_field_list(map.state.get(), *input);
  classify_fields(map.state.get());
  read_entries(map.state.get(), *input, messages);
  return map;
}

}  // namespace qm
