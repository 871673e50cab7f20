// Three-way merges of program texts and the line differences behind them, through libgit2.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qm {

// Keeps libgit2 set up while it lives; every use of the functions below
// happens inside one.
class GitLibrary {
 public:
  GitLibrary();
  ~GitLibrary();
  GitLibrary(const GitLibrary&) = delete;
  GitLibrary& operator=(const GitLibrary&) = delete;
};

// The labels of the three sides on the conflict markers.
inline constexpr const char* kEditedLabel = "edited";
inline constexpr const char* kBeforeLabel = "generated before";
inline constexpr const char* kNowLabel = "generated now";

// One conflict of a merged text: the three versions of the lines in question.
struct Conflict {
  long marker_line = 0;  // the "<<<<<<< edited" line of the merged text, from 1
  std::vector<std::string> edited;  // lines without their line ends
  std::vector<std::string> before;
  std::vector<std::string> now;
};

struct ThreeWayMerge {
  std::string text;  // the merged text, with diff3 markers around each conflict
  std::vector<Conflict> conflicts;
};

// Merges into edited what changed from before to now. Every byte of edited
// outside the changed hunks stays as it was. The markers' lines end as the
// lines of edited do (CR LF, or a line feed alone); when edited has only
// line feeds and before has CR LF, before and now are read with line feeds
// alone, so that a program saved with Unix line ends still merges line by
// line. Throws FatalError when libgit2 fails.
ThreeWayMerge merge_three_way(std::string_view before, std::string_view edited,
                              std::string_view now);

// text with its CR LF line ends made line feeds alone when model's lines end
// with a line feed alone (a program saved with Unix line ends); else text.
std::string with_line_ends_of(std::string_view text, std::string_view model);

// A text's lines as a diff counts them: ended by a line feed, the last one
// also by the end of the text; the line ends (a carriage return before the
// line feed included) are not part of the lines.
std::vector<std::string_view> split_lines(std::string_view text);

// One place where two texts differ: count lines of the old text from start
// on became count lines of the new one. A start of a side with no lines is
// the line after which the other side's lines stand (0: before the first).
struct Hunk {
  long old_start = 0;
  long old_count = 0;
  long new_start = 0;
  long new_count = 0;
};

// The line-by-line difference of two texts (Myers' diff, no context).
struct LineDiff {
  std::vector<Hunk> hunks;
  // [line from 1]: the same line on the other side, 0 when it was removed
  // (old_to_new) or added (new_to_old). Index 0 is unused.
  std::vector<long> old_to_new{0};
  std::vector<long> new_to_old{0};
};
LineDiff diff_lines(std::string_view old_text, std::string_view new_text);

}  // namespace qm
