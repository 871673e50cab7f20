// What each skeleton line is to the dispatch and to a field block, by its first character.
#pragma once

#include <cstddef>
#include <string_view>
#include <utility>

namespace qm {

// A digit that names a field in a directive or a terminator: "1" to "9"
// (never "0").
constexpr bool is_field_digit(char c) { return c >= '1' && c <= '9'; }

// The kind that a line's first character gives by table: one of the table's
// characters, else digit for "1" to "9", else other (an empty line too).
template <typename Kind, size_t N>
constexpr Kind kind_of_first(std::string_view line, const std::pair<char, Kind> (&table)[N],
                             Kind digit, Kind other) {
  if (line.empty()) return other;
  for (const auto& [c, kind] : table) {
    if (c == line[0]) return kind;
  }
  return is_field_digit(line[0]) ? digit : other;
}

// A line at the top level of the skeleton.
enum class SkeletonLine {
  Plain,            // copied, its macros expanded
  LiteralDisplays,  // "P": the screen's literals
  FieldBlankings,   // "B": a blanking of every field
  BlockToEntryP,    // "C": a field block up to entry P + 1
  BlockToEntryY,    // "Z": a field block up to entry Y's number + 1
  XBlock,           // "X": a block over the second names
  BlockFromDigit,   // "1" to "9": a field block from that field
  NumberFails,      // "%": reading its number stops the run ("Type mismatch")
};

// The kinds that single characters give; "1" to "9" give BlockFromDigit.
inline constexpr std::pair<char, SkeletonLine> kSkeletonLineChars[] = {
    {'P', SkeletonLine::LiteralDisplays}, {'B', SkeletonLine::FieldBlankings},
    {'C', SkeletonLine::BlockToEntryP},   {'Z', SkeletonLine::BlockToEntryY},
    {'X', SkeletonLine::XBlock},          {'%', SkeletonLine::NumberFails},
};

constexpr SkeletonLine skeleton_line_kind(std::string_view line) {
  return kind_of_first(line, kSkeletonLineChars, SkeletonLine::BlockFromDigit, SkeletonLine::Plain);
}

// A line of a field block after its first, which always belongs to it.
enum class BlockEnd {
  None,         // a line of the block
  AtCount,      // "N": ends it, the last field is field_count
  AtDigit,      // "1" to "9": ends it at that field
  IfEntryY,     // "Y": ends it when entry Y is "N" or a number other than 0
  NumberFails,  // "%": reading its number stops the run ("Type mismatch")
};

// The kinds that single characters give; "1" to "9" give AtDigit.
inline constexpr std::pair<char, BlockEnd> kBlockEndChars[] = {
    {'N', BlockEnd::AtCount}, {'Y', BlockEnd::IfEntryY}, {'%', BlockEnd::NumberFails}};

constexpr BlockEnd block_end_kind(std::string_view line) {
  return kind_of_first(line, kBlockEndChars, BlockEnd::AtDigit, BlockEnd::None);
}

// The line that ends an X block (not its directive): one beginning with "X".
constexpr bool ends_x_block(std::string_view line) { return !line.empty() && line[0] == 'X'; }
// An X block's end line "XC...": the block runs over as many entries as
// entry P says, and none at all when it is 0.
constexpr bool x_block_runs_to_entry_p(std::string_view end_line) {
  return end_line.size() > 1 && end_line[1] == 'C';
}

// A conditional line of a field block: one beginning "??", written with
// those two characters blanked, and only for the fields up to entry P. At
// the top level it is a plain line, copied with its "??".
inline constexpr std::string_view kConditionalMark = "??";
constexpr bool is_conditional_line(std::string_view line) {
  return line.substr(0, kConditionalMark.size()) == kConditionalMark;
}

}  // namespace qm
