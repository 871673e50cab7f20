// The entries section: one key character, a colon and a value per line.
#include "template/template_passes.h"

#include <cfloat>
#include <cmath>
#include <string>

#include "template/entry_keys.h"
#include "text/fatal_error.h"
#include "text/line_file.h"
#include "text/text.h"

namespace qm {

namespace {

// The text member for a key, or null for "P" (a number) and non-keys.
Text* text_entry(Entries& entries, char key) {
  const EntryKey* row = find_entry_key(key);
  return row != nullptr && row->text != nullptr ? &(entries.*row->text) : nullptr;
}

// The value rounded to the nearest single-precision number. A value that
// would round to infinity is reported rather than stored: nothing later
// could render or count with it.
Number single_precision(double value) {
  // Half a unit in the last place above the largest finite single: from
  // there on the nearest single is infinity (the tie goes to the even side).
  constexpr double kSingleLimit = static_cast<double>(FLT_MAX) + 0x1p103;
  if (std::fabs(value) >= kSingleLimit) throw FatalError(kOverflow);
  return static_cast<Number>(value);
}

void store_entry(Entries& entries, char key, const Text& value) {
  if (key == 'P') {
    entries.entry_P = single_precision(leading_number(trim_trailing(value)));
  } else if (Text* entry = text_entry(entries, key)) {
    *entry = trim_trailing(value);
  }
}

}  // namespace

void read_entries(GeneratorState* state, InputLineFile& template_file, MessageLines& messages) {
  Text line;
  while (!template_file.at_end()) {
    template_file.read_line(line);
    if (line.empty()) continue;
    const size_t colon = line.find(':');
    // Everything after the first colon, or the whole line without one.
    const Text value = colon == std::string::npos ? line : line.substr(colon + 1);
    if (colon == line.size() - 1) {
      messages.write_line("Entry '" + line + "'");
      messages.write_line("Must be supplied in template file");
    }
    store_entry(state->entries, line[0], value);
  }
}

}  // namespace qm
