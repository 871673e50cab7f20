// The check of the field rules (the "V" lines of the field list) against the fields they belong to.
#pragma once

#include <vector>

#include "check/diagnostics.h"
#include "check/template_check.h"

namespace qm {

// Each "V" line of the template read as the programs read it, and every rule
// that the programs could not keep reported at its line and column: a "V"
// line before any "N" line, an unknown word (with the nearest rule named), a
// range, date, values or default that does not fit the field's picture or
// kind, a default that breaks the field's other rules, and what the
// skeletons cannot carry (an apostrophe, rules of more than 200 characters).
std::vector<Diagnostic> check_field_rules(const TemplateCheck& check);

}  // namespace qm
