// The entries section: one key character, a colon and a value per line.
#include "template/template_passes.h"

#include <cfloat>
#include <cmath>
#include <optional>
#include <string>

#include "template/entry_keys.h"
#include "template/template_lines.h"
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

void store_entry(Entries& entries, const EntryLine& line) {
  if (line.key == 'P') {
    entries.entry_P = single_precision(leading_number(line.value));
  } else if (Text* entry = text_entry(entries, line.key)) {
    *entry = line.value;
  }
}

}  // namespace

std::optional<EntryLine> read_entry_line(std::string_view line) {
  if (line.empty()) return std::nullopt;
  EntryLine entry;
  entry.key = line[0];
  entry.colon = line.find(':');
  // Everything after the first colon, or the whole line without one.
  entry.value =
      trim_trailing(entry.colon == std::string_view::npos ? line : line.substr(entry.colon + 1));
  entry.without_value = entry.colon == line.size() - 1;
  return entry;
}

void read_entries(GeneratorState* state, InputLineFile& template_file, MessageLines& messages) {
  Text line;
  while (!template_file.at_end()) {
    template_file.read_line(line);
    const std::optional<EntryLine> entry = read_entry_line(line);
    if (!entry) continue;
    if (entry->without_value) {
      messages.write_line("Entry '" + line + "'");
      messages.write_line("Must be supplied in template file");
    }
    store_entry(state->entries, *entry);
  }
}

}  // namespace qm
