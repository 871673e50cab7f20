// Every table and counter of one run, filled by the template passes and read by generation.
#pragma once

#include <array>
#include <cmath>
#include <string>

#include "text/text.h"

namespace qm {

// Capacities of the tables. Every table is numbered from 1; slot 0 exists and
// is never filled, so a field number of 0 reads as empty.
inline constexpr int kLiteralCapacity = 150;     // screen literals
inline constexpr int kFieldCapacity = 62;        // drawn fields and their names
inline constexpr int kSecondNameCapacity = 62;   // "X" lines of the field list
inline constexpr int kBlockCapacity = 55;        // lines of one field block
inline constexpr int kLiteralMaxLength = 25;     // characters of one literal

// One piece of drawn text, at most 25 characters (read_screen_layout).
struct ScreenLiteral {
  Text text;
  Text row_text;     // number_text of the row, e.g. " 3"
  Text column_text;  // number_text of the column of its first character
};

// One input field: layout side from read_screen_layout, name and kind from
// read_field_list and classify_fields.
struct ScreenField {
  Text picture;      // everything between the two at signs
  int length = 0;    // characters of picture
  Text row_text;
  Text column_text;  // column of the opening at sign
  int alphanumeric = 0;  // 1 when picture holds "X" or "A"
  Text name;         // the "N" line after its first character
  Text rules;        // its "V" lines' words, one blank between them (join_rule_words)
};

// The values of the entries section (read_entries); texts start empty.
struct Entries {
  Text entry_A, entry_R, entry_C, entry_S, entry_F;
  Text entry_1, entry_2, entry_3, entry_4, entry_5;
  Text entry_Y;       // its readers use its leading number
  Number entry_P = 0;  // leading_number of the "P" value
};

struct GeneratorState {
  // Literals 1..literal_count, in the order found (read_screen_layout).
  std::array<ScreenLiteral, kLiteralCapacity + 1> literals{};
  int literal_count = 0;

  // Fields 1..62: layout members for 1..screen_field_count, names for
  // 1..field_count. field_count is the field count of the generation.
  std::array<ScreenField, kFieldCapacity + 1> fields{};
  int screen_field_count = 0;
  int field_count = 0;

  // Second names 1..second_name_count (read_field_list), indexed like fields.
  std::array<Text, kSecondNameCapacity + 1> second_names{};
  int second_name_count = 0;

  Entries entries;

  // The field number that macro expansion fills in; 0 at the start, set only
  // by the field-block writer and kept between blocks.
  Number current_field = 0;

  // Table reads for any computed position: the number is rounded to the
  // nearest whole number (halves to even); a position outside the filled
  // range of the table (0, negative, beyond the capacity, not finite) reads
  // as the starting value. No position ever reaches outside a table.
  const ScreenField& field(double number) const { return slot(fields, number); }
  const ScreenLiteral& literal(double number) const { return slot(literals, number); }
  const Text& second_name(double number) const { return slot(second_names, number); }

 private:
  template <typename T, size_t N>
  static const T& slot(const std::array<T, N>& table, double number) {
    static const T empty{};
    if (!std::isfinite(number)) return empty;
    const double rounded = std::nearbyint(number);  // default mode: halves to even
    if (rounded < 1 || rounded > static_cast<double>(N - 1)) return empty;
    return table[static_cast<size_t>(rounded)];
  }
};

}  // namespace qm
