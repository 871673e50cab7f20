// Skeleton diagnostics (quellmark-check): blocks and terminators, macros, and the lines that stop generation.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "template/generator_state.h"
#include "template/template_check.h"

namespace qm {

// The code characters that expand_macros fills in; any other gives nothing.
inline constexpr std::string_view kMacroCodes = "A12345RnoCSFBXIYELlmPpqHJZV";

// Checks the skeleton for a generation with the given state (as the template
// passes left it). The skeleton is read with the generator's line reading
// and also run through the generator's own dispatch, into nothing, so that
// whatever would stop Quellmark is reported. template_complete: the template
// was read to its end, so that its values (the entries, the counts) can be
// held against the skeleton.
std::vector<Diagnostic> check_skeleton(const std::string& data, const std::string& file,
                                       const GeneratorState& state, bool template_complete);

}  // namespace qm
