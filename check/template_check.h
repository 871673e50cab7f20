// The template check: what is wrong or doubtful in a template (quellmark-check).
#pragma once

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "check/cobol_rules.h"
#include "check/diagnostics.h"
#include "template/generator_state.h"
#include "template/template_map.h"
#include "text/text.h"

namespace qm {

// Everything the check learnt of one template: its map (the state as the
// passes left it, past the failures the check reads on after), and more.
struct TemplateCheck : TemplateMap {
  bool complete = false;  // every pass ran to the end of the template

  std::vector<PictureCheck> pictures{PictureCheck{}};  // [field], drawn fields
  std::vector<Diagnostic> diagnostics;                 // sorted by place
};

// Reads the template with Quellmark's own passes and collects what is wrong
// or doubtful in it. A failure that stops Quellmark becomes an error at its
// place; where the failure can be passed over (a field without its closing
// at sign, a "P" value that is no number), the check goes on past it.
TemplateCheck check_template(const std::string& data, const std::string& file);

// The pictures that a skeleton which has every value typed as text, and
// reads the picture at run time, cannot take as input: insertion characters
// (B, 0, /) and scaling (P). One error per such field, at the character.
std::vector<Diagnostic> check_input_pictures(const TemplateCheck& check);
// The same for the picture symbols given (capitals; "PB0/" is the set
// above), as a skeleton declares them.
std::vector<Diagnostic> check_refused_symbols(const TemplateCheck& check, std::string_view symbols);

// The number that a row or column text of the state stands for (0 for an
// unfilled one).
long place_number(const Text& text);

// Screen size of the generated program.
inline constexpr int kScreenRows = 25;
inline constexpr int kScreenColumns = 80;

}  // namespace qm
