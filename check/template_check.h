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

// What the check holds a template to beyond COBOL's own rules: the parts of
// the skeleton's declarations that decide how fields are drawn and named.
// The default is the template alone: COBOL's widths, the fallback list of
// reserved words, no limit on a picture's length.
struct TemplateRules {
  PictureRules pictures;
  long picture_length = 0;  // the longest picture the skeleton holds; 0: no limit
  const std::vector<std::string>* reserved = nullptr;  // sorted capitals; null: the fallback
};

// Reads the template with Quellmark's own passes and collects what is wrong
// or doubtful in it. A failure that stops Quellmark becomes an error at its
// place; where the failure can be passed over (a field without its closing
// at sign, a "P" value that is no number), the check goes on past it.
TemplateCheck check_template(const std::string& data, const std::string& file,
                             const TemplateRules& rules = {});

// The fields whose pictures hold one of the symbols given (capitals, 'C'
// for CR and 'D' for DB), as a skeleton declares the ones it cannot take a
// value for; in_text_only: only pictures of text count. One error per such
// field, at the symbol;
// *fields, when given, gets the field number of each error.
std::vector<Diagnostic> check_refused_symbols(const TemplateCheck& check, std::string_view symbols,
                                              bool in_text_only = false, std::vector<int>* fields = nullptr);

// The number that a row or column text of the state stands for (0 for an
// unfilled one).
long place_number(const Text& text);

// Screen size of the generated program.
inline constexpr int kScreenRows = 25;
inline constexpr int kScreenColumns = 80;

}  // namespace qm
