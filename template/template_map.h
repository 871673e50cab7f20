// A template's map: its lines as read, where each row, name and entry stands, and the state the passes fill.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "template/generator_state.h"
#include "text/text.h"

namespace qm {

// What the check and the merge know of one template.
struct TemplateMap {
  std::string file;
  std::vector<Text> lines;  // as read; lines[0] is line 1
  // The state the template passes filled, as Quellmark would have it.
  std::unique_ptr<GeneratorState> state = std::make_unique<GeneratorState>();

  // Where things stand in the template (line numbers from 1, 0 when none).
  std::vector<long> row_lines{0};           // [row]: the layout line of that row
  std::vector<long> name_lines{0};          // [field]: its "N" line
  std::vector<long> second_name_lines{0};   // [entry]: its "X" line
  std::array<long, 256> entry_lines{};      // [key]: the last line that set it
  long layout_end = 0;                      // the "$" line that ends the layout
  long list_end = 0;                        // the "$" line that ends the field list
};

// Fills the places of map->lines, sorted into the sections by the passes'
// own rules (template/template_lines.h); the lines and the state stay.
void locate_sections(TemplateMap* map);

// The map of a template that the passes read to its end (a template that
// Quellmark generates from): its lines, their places, and the state the
// passes fill, their entry messages dropped. A failure of the passes is
// thrown as they throw it.
TemplateMap map_template(const std::string& data, const std::string& file);

}  // namespace qm
