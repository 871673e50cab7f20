// The preview of the screen a template draws, and the tables of its fields and entries (quellmark-check).
#pragma once

#include <string>

#include "check/template_check.h"

namespace qm {

// The 80 x 25 screen the generated program paints: a column ruler, row
// numbers, the literals, each field as the characters of its picture, and
// the numbers of the fields of each row to the right. colour: fields in
// reverse video.
std::string render_screen(const TemplateCheck& check, bool colour);
// The table of the fields: number, name, picture, length, width, row,
// column, kind, key, second name.
std::string render_field_table(const TemplateCheck& check);
// The twelve entries, with the line that set each.
std::string render_entry_table(const TemplateCheck& check);

}  // namespace qm
