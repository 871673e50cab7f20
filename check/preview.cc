// The preview: the screen a template draws, and the tables of its fields and entries.
#include "check/preview.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "check/diagnostics.h"
#include "template/entry_keys.h"
#include "text/text.h"

namespace qm {

namespace {

// Turns a finished TemplateCheck into three separate blocks of text: the screen, the table of
// fields and the table of entries. The screen is first painted into a grid of these cells and then
// written row by row, so what is painted later covers what was there. Rows, columns and fields
// count from 1, and index 0 stays unused or serves the heading. The three renderers only read the
// check and do not depend on each other's order.
struct GridCell {
  unsigned char code = ' ';
  bool field = false;
};

// right puts the blanks in front: pad("7", 2, true) gives " 7". The early return also keeps the
// subtraction of unsigned sizes from wrapping round.
std::string pad(std::string text, size_t width, bool right = false) {
  // Widths count bytes of ASCII texts; a longer text is left as it is.
  if (text.size() >= width) return text;
  return right ? std::string(width - text.size(), ' ') + text : text + std::string(width - text.size(), ' ');
}

}  // namespace

std::string render_screen(const TemplateCheck& check, bool colour) {
  const GeneratorState& s = *check.state;
  // One larger each way, so that screen positions index it directly; cells nobody paints stay
  // blank.
  std::array<std::array<GridCell, kScreenColumns + 1>, kScreenRows + 1> grid{};
  std::array<std::string, kScreenRows + 1> markers{};
  // Clips instead of wrapping: a row off the screen is dropped whole, while a text is cut by
  // character. On 80 columns "ABCD" at column 79 leaves "AB".
  auto paint = [&grid](long row, long column, std::string_view text, bool field) {
    if (row < 1 || row > kScreenRows) return;
    for (size_t k = 0; k < text.size(); ++k) {
      const long c = column + static_cast<long>(k);
      if (c < 1 || c > kScreenColumns) continue;
      grid[static_cast<size_t>(row)][static_cast<size_t>(c)] = GridCell{static_cast<unsigned char>(text[k]), field};
    }
  };
  for (int i = 1; i <= s.literal_count; ++i) {
    const ScreenLiteral& literal = s.literals[i];
    paint(place_number(literal.row_text), place_number(literal.column_text), literal.text, false);
  }
  // Painted after the literals, so a field covers a literal in the same place.
  for (int i = 1; i <= s.screen_field_count; ++i) {
    const ScreenField& field = s.fields[i];
    const long row = place_number(field.row_text);
    const std::string shown = i < static_cast<int>(check.pictures.size()) ? check.pictures[static_cast<size_t>(i)].shown : field.picture;
    paint(row, place_number(field.column_text), shown, true);
    // paint does its own row check, but markers is indexed here and needs one too. Fields 3 and 7
    // in a row give " 3 7".
    if (row >= 1 && row <= kScreenRows) {
      std::string& marker = markers[static_cast<size_t>(row)];
      marker += " " + std::to_string(i);
    }
  }
  std::string out;
  const std::string margin = "    ";
  out += margin;
  // The tens of the ruler, a digit above every tenth column: 1 over 10, 2 over 20. The units
  // follow in the next line.
  for (int c = 1; c <= kScreenColumns; ++c) out += c % 10 == 0 ? static_cast<char>('0' + c / 10) : ' ';
  out += "\n" + margin;
  for (int c = 1; c <= kScreenColumns; ++c) out += static_cast<char>('0' + c % 10);
  out += "\n   +" + std::string(kScreenColumns, '-') + "+\n";
  for (int r = 1; r <= kScreenRows; ++r) {
    out += pad(std::to_string(r), 2, true) + " |";
    bool in_field = false;
    for (int c = 1; c <= kScreenColumns; ++c) {
      const GridCell& cell = grid[static_cast<size_t>(r)][static_cast<size_t>(c)];
      // An escape is written only where field and non-field meet, so fields that touch form one
      // reversed block.
      if (colour && cell.field != in_field) {
        out += cell.field ? "\033[7m" : "\033[0m";
        in_field = cell.field;
      }
      append_shown_byte(out, cell.code);
    }
    // Ends reverse video before the border when a field reaches the last column; the next row
    // starts with in_field false and relies on this.
    if (in_field) out += "\033[0m";
    out += "|";
    out += markers[static_cast<size_t>(r)];
    out += "\n";
  }
  out += "   +" + std::string(kScreenColumns, '-') + "+\n";
  return out;
}

std::string render_field_table(const TemplateCheck& check) {
  const GeneratorState& s = *check.state;
  // Names and drawn fields are counted separately and may differ. With 5 named and 3 drawn, rows 4
  // and 5 read "(not drawn)".
  const int count = std::max(s.field_count, s.screen_field_count);
  // Clamped before the conversion: a "P" value may be far beyond any int.
  const int key_fields = static_cast<int>(
      std::floor(std::clamp(s.entries.entry_P, 0.0f, static_cast<float>(kFieldCapacity + 1))));
  std::vector<std::vector<std::string>> rows;
  // The heading is row 0, so it takes part in the column widths and rows[i] belongs to
  // s.fields[i].
  rows.push_back({"No", "Name", "Picture", "Len", "Width", "Row", "Col", "Kind", "Key", "Second name"});
  for (int i = 1; i <= count; ++i) {
    const ScreenField& field = s.fields[i];
    const bool drawn = i <= s.screen_field_count;
    const bool named = i <= s.field_count;
    const PictureCheck* picture = i < static_cast<int>(check.pictures.size()) ? &check.pictures[static_cast<size_t>(i)] : nullptr;
    rows.push_back({
        std::to_string(i),
        named ? shown_text(field.name) : "(no name)",
        drawn ? shown_text(field.picture) : "(not drawn)",
        drawn ? std::to_string(field.length) : "",
        drawn && picture != nullptr ? std::to_string(picture->width) : "",
        drawn ? std::to_string(place_number(field.row_text)) : "",
        drawn ? std::to_string(place_number(field.column_text)) : "",
        !named ? "" : field.alphanumeric == 1 ? "alphanumeric" : "numeric",
        named && i <= key_fields ? "key" : "",
        i <= s.second_name_count ? shown_text(s.second_names[static_cast<size_t>(i)]) : "",
    });
  }
  // The rules' column only for a template that gives rules.
  if (std::any_of(s.fields.begin(), s.fields.end(), [](const ScreenField& f) { return !f.rules.empty(); })) {
    for (size_t r = 0; r < rows.size(); ++r) {
      const Text& rules = s.fields[r].rules;
      // Goes in before the last column, behind the numeric ones, so the column numbers used for
      // alignment below still hold.
      rows[r].insert(rows[r].end() - 1, r == 0 ? "Rules" : shown_text(rules));
    }
  }
  std::vector<size_t> widths(rows.front().size(), 0);
  for (const auto& row : rows) {
    for (size_t k = 0; k < row.size(); ++k) widths[k] = std::max(widths[k], row[k].size());
  }
  const std::string counts = std::to_string(s.field_count) + " named, " +
                             std::to_string(s.screen_field_count) + " drawn";
  std::string out = "Fields (" + counts + "; the key is the first " +
                    std::to_string(key_fields) + ", entry P):\n";
  for (const auto& row : rows) {
    std::string line = " ";
    for (size_t k = 0; k < row.size(); ++k) {
      // No, Len, Width, Row and Col are set to the right, the other columns to the left.
      const bool numeric = k == 0 || (k >= 3 && k <= 6);
      // The last cell is not padded; trim_trailing takes off what is left when it is empty.
      line += " " + (k + 1 == row.size() ? row[k] : pad(row[k], widths[k], numeric));
    }
    out += trim_trailing(line) + "\n";
  }
  return out;
}

std::string render_entry_table(const TemplateCheck& check) {
  const Entries& e = check.state->entries;
  std::string out = "Entries:\n";
  for (const EntryKey& row : kEntryKeys) {
    const char key = row.key;
    // Null marks the entry that is a number, shown from entry_P; the others are reached through a
    // pointer to member.
    const Text* text = row.text != nullptr ? &(e.*row.text) : nullptr;
    const long line = check.entry_lines[static_cast<unsigned char>(key)];
    const bool set = line > static_cast<long>(check.list_end) && check.list_end > 0;
    std::string value;
    if (text == nullptr) {
      // From zero up the first character of the number's text is dropped; a negative value keeps
      // its whole text.
      value = number_text(e.entry_P).substr(e.entry_P < 0 ? 0 : 1);
    } else {
      // The quotes make leading and trailing blanks visible and keep a text apart from the word
      // "(empty)".
      value = text->empty() ? "(empty)" : "\"" + shown_text(*text) + "\"";
    }
    const std::string where = set ? "line " + std::to_string(line) : "not set";
    out += "  " + std::string(1, key) + "  " + pad(where, 10) + " " + value + "\n";
  }
  return out;
}

}  // namespace qm
