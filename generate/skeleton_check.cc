// Skeleton diagnostics: the skeleton's lines read by the dispatch rules, with places for every finding.
#include "generate/skeleton_check.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <memory>
#include <string>
#include <utility>

#include "generate/generate.h"
#include "text/fatal_error.h"
#include "text/line_file.h"
#include "text/text.h"

namespace qm {
namespace {

std::string quoted(char c) { return std::string("'") + c + "'"; }

// Zero is left out on purpose: ends_field_block passes 0 to mean that no explicit field number was
// given.
bool is_digit_directive(char c) { return c >= '1' && c <= '9'; }

// The entry that a macro code fills in, or null for the codes of fields.
const Text* macro_entry(const Entries& e, char code) {
  // Codes n and o are second spellings of 1 and 2 and reach the same entries. Null covers both
  // field codes and unknown characters, so a caller that must tell these apart also looks the code
  // up in kMacroCodes.
  switch (code) {
    case 'A': return &e.entry_A;
    case '1': case 'n': return &e.entry_1;
    case '2': case 'o': return &e.entry_2;
    case '3': return &e.entry_3;
    case '4': return &e.entry_4;
    case '5': return &e.entry_5;
    case 'R': return &e.entry_R;
    case 'C': return &e.entry_C;
    case 'S': return &e.entry_S;
    case 'F': return &e.entry_F;
    default: return nullptr;
  }
}

// Folds the second spellings onto one key, so that &1& and &n& share a slot in entry_warned_ and
// the message names entry 1 for both.
char entry_key(char code) {
  if (code == 'n') return '1';
  if (code == 'o') return '2';
  return code;
}

constexpr size_t kNone = std::string::npos;

// Serves for one run: the findings are moved out at its end. It keeps references to the data, the
// file name and the state, so these must outlive it.
class SkeletonChecker {
 public:
  SkeletonChecker(const std::string& data, const std::string& file, const GeneratorState& state,
                  bool template_complete)
      : data_(data), file_(file), state_(state), complete_(template_complete) {}

  // The order matters. The lines are read first because add hands them to make_diagnostic; the
  // scan and the refused line come before run_dispatch because that keeps quiet about errors
  // already in out_; sorting waits until nothing more is added.
  std::vector<Diagnostic> run() {
    long refused = 0;
    lines_ = read_lines(data_, &refused);
    scan();
    if (refused > 0) {
      add(Severity::Error, refused, 0,
          "a line longer than 32767 characters (Quellmark stops here with \"Illegal function call\")");
    }
    run_dispatch();
    sort_diagnostics(&out_);
    // The move is needed because out_ is a member, which a plain return would copy.
    return std::move(out_);
  }

 private:
  // Columns count from 1, and 0 is passed when a finding has no particular column. The returned
  // reference holds only until the next add, since the vector may then move its elements.
  Diagnostic& add(Severity severity, long line, long column, std::string message) {
    out_.push_back(make_diagnostic(severity, file_, lines_, line, column, std::move(message)));
    return out_.back();
  }
  const Text& line_at(size_t index) const { return lines_[index]; }
  static long number_of(size_t index) { return static_cast<long>(index) + 1; }

  // --- the top level ---------------------------------------------------------

  void scan() {
    // Each branch must move i forward. P and B take just their own line, while the block scanners
    // return the index after the terminator, or lines_.size() when there is none, which ends the
    // loop. A block opened at index 4 and ended at index 9 resumes at 10.
    size_t i = 0;
    while (i < lines_.size()) {
      const Text& line = line_at(i);
      const char c = line.empty() ? '\0' : line[0];
      if (c == 'P' || c == 'B') {
        ++i;
      } else if (c == 'C' || c == 'Z' || is_digit_directive(c)) {
        // Called only for the error it may report. A refused entry Y does not stop the scan, so
        // the block's own lines are still checked.
        if (c == 'Z') read_entry_y(number_of(i));
        i = scan_field_block(i);
      } else if (c == 'X') {
        i = scan_x_block(i);
      } else {
        check_plain_line(i);
        ++i;
      }
    }
  }

  void check_plain_line(size_t i) {
    const Text& line = line_at(i);
    const long n = number_of(i);
    if (!line.empty() && line[0] == '%') {
      add(Severity::Error, n, 1,
          "a line that begins with a percent sign stops Quellmark with \"Type mismatch\" (the "
          "dispatch reads the number of its first character)");
      return;
    }
    if (line.size() >= 2 && line[0] == '?' && line[1] == '?') {
      add(Severity::Warning, n, 1,
          "a conditional line outside any field block is copied as it stands, \"??\" included");
    } else if (!line.empty() && (line[0] == 'N' || line[0] == 'Y')) {
      add(Severity::Warning, n, 1,
          std::string("a line that begins with ") + line[0] +
              " outside any block is copied as it stands: it ends no block here");
    }
    check_macros(line, n, true);
    // A line that fails this test is copied unexpanded, so its field codes would fill in nothing.
    if (holds_macro(line, true)) check_field_macros_outside_blocks(line, n);
  }

  // A plain line is expanded with whatever field number the last block
  // left: one past its range, a field that usually does not exist.
  void check_field_macros_outside_blocks(const Text& line, long n) {
    for (size_t p = line.find('&'); p != kNone && p + 1 < line.size(); p = line.find('&', p + 3)) {
      const char code = line[p + 1];
      if (kMacroCodes.find(code) != std::string_view::npos && macro_entry(state_.entries, code) == nullptr) {
        add(Severity::Warning, n, static_cast<long>(p) + 1,
            "&" + std::string(1, code) + "& outside a field block fills in the field at which the "
            "last block stopped (field 0 before the first block, one past its range after it)");
        return;
      }
      if (p + 3 >= line.size()) break;
    }
  }

  // leading_number of entry Y, as the "Z" directive and the "Y" terminator
  // read it; a value it refuses is reported at the line that reads it.
  bool read_entry_y(long n, double* value = nullptr) {
    // When the text is refused, the value stays as the caller set it. ends_field_block therefore
    // zeroes it beforehand.
    try {
      const double y = leading_number(state_.entries.entry_Y);
      if (value != nullptr) *value = y;
      return true;
    } catch (const FatalError& error) {
      add(Severity::Error, n, 1,
          "this line reads entry Y, which is no number: Quellmark stops here with \"" +
              std::string(error.message()) + "\"");
      return false;
    }
  }

  // --- field blocks ------------------------------------------------------------

  // Whether a line (not the block's first) ends a field block, and the
  // number it gives (0: field_count).
  bool ends_field_block(size_t j, double* value) {
    const Text& line = line_at(j);
    const long n = number_of(j);
    *value = 0;
    if (line.empty()) return false;
    const char c = line[0];
    if (c == 'Y') {
      const Text& y = state_.entries.entry_Y;
      // A refused number has been reported by now, and the line is then treated as part of the
      // block so that scanning can go on.
      if (!read_entry_y(n, value)) return false;
      if (y == "N" || *value != 0) {
        // With "N" the last field is field_count, which the callers know as 0.
        if (y == "N") *value = 0;
        return true;
      }
      // Before the template is complete, entry Y may simply not have been filled in yet, so its
      // value proves nothing.
      if (complete_) {
        add(Severity::Warning, n, 1,
            "a line that begins with Y ends a field block only when entry Y is N or a number "
            "other than 0; entry Y is \"" + y + "\", so this line belongs to the block");
      }
      return false;
    }
    if (c == '%') {
      add(Severity::Error, n, 1,
          "a block line that begins with a percent sign stops Quellmark with \"Type mismatch\" "
          "(the terminator test reads the number of its first character)");
      return false;
    }
    // Only the first character counts: a line "12" ends the block at field 1. For N the value
    // stays 0.
    if (is_digit_directive(c)) *value = c - '0';
    return c == 'N' || is_digit_directive(c);
  }

  // Returns the index of the line after the block's terminator line.
  size_t scan_field_block(size_t d) {
    const long directive = number_of(d);
    if (d + 1 >= lines_.size()) {
      report_unterminated(directive);
      return lines_.size();
    }
    // The first line is handled apart from the loop because it can never be a terminator. With the
    // directive at index 3, index 4 is in the block even if it reads "N", and index 5 is the first
    // that can end it.
    check_first_block_line(d + 1);
    check_macros(line_at(d + 1), number_of(d + 1), false);
    // The first line is already counted, so count equals j - d within the loop.
    int count = 1;
    for (size_t j = d + 2; j < lines_.size(); ++j) {
      double end_value = 0;
      if (ends_field_block(j, &end_value)) {
        check_range(j, end_value);
        return j + 1;
      }
      count_block_line(++count, j, directive);
      check_macros(line_at(j), number_of(j), false);
    }
    report_unterminated(directive);
    return lines_.size();
  }

  // The line after a block directive is stored whatever it holds.
  void check_first_block_line(size_t i) {
    const Text& line = line_at(i);
    if (line.empty()) return;
    const char c = line[0];
    const Text& y = state_.entries.entry_Y;
    // Entry Y is read through safe_number because the run does not read it for this line; a
    // refusal reported here would be a false error.
    const bool y_ends = c == 'Y' && (y == "N" || safe_number(y) != 0);
    if (c == 'N' || is_digit_directive(c) || y_ends) {
      add(Severity::Warning, number_of(i), 1,
          "the line after a block directive always belongs to the block: this line does not "
          "end it, and the block runs on to the next terminator line");
    }
  }

  static double safe_number(const Text& text) {
    try {
      return leading_number(text);
    } catch (const FatalError&) {
      return 0;
    }
  }

  void count_block_line(int count, size_t j, long directive) {
    if (count != kBlockCapacity + 1) return;
    add(Severity::Error, number_of(j), 1,
        "a block holds at most 55 lines; this is line 56 of the block opened on line " +
            std::to_string(directive) + " (Quellmark stops here)");
  }

  void report_unterminated(long directive) {
    // The finding stands at the directive, but the dispatch may meet the end at a later line. The
    // flag lets run_dispatch recognise the two as one failure.
    unterminated_ = true;
    add(Severity::Error, directive, 1,
        "the block opened here has no terminator line: the skeleton ends inside it (Quellmark "
        "stops with \"Input past end of file\")");
  }

  // A block written for fields the template does not have.
  void check_range(size_t j, double end_value) {
    // Zero means field_count or no usable number, neither of which can run past the fields.
    if (!complete_ || end_value == 0) return;
    const int fields = state_.field_count;
    if (end_value > fields) {
      add(Severity::Warning, number_of(j), 1,
          "the block runs to field " + trim_start(number_text(end_value)) +
              ", but the template names only " + std::to_string(fields) + " field" +
              (fields == 1 ? "" : "s") + ": the fields after it are written empty");
    }
  }

  // --- X blocks ----------------------------------------------------------------

  size_t scan_x_block(size_t d) {
    const long directive = number_of(d);
    check_x_number(d);
    if (d + 1 >= lines_.size()) {
      report_unterminated(directive);
      return lines_.size();
    }
    int count = 0;
    for (size_t j = d + 1; j < lines_.size(); ++j) {
      const Text& line = line_at(j);
      // The line right after the directive belongs to the block even when it begins with X, so the
      // end test starts one line later.
      if (j > d + 1 && !line.empty() && line[0] == 'X') {
        check_x_number(j);
        check_x_range(j);
        return j + 1;
      }
      if (++count > 1) count_block_line(count, j, directive);
      check_x_line(j);
    }
    report_unterminated(directive);
    return lines_.size();
  }

  void check_x_number(size_t i) {
    const Text& line = line_at(i);
    if (line.size() >= 2 && line[1] == '%') {
      add(Severity::Error, number_of(i), 2,
          "a percent sign as second character stops Quellmark with \"Type mismatch\" (its number "
          "is read as the block's first or last entry)");
    }
  }

  void check_x_line(size_t j) {
    const Text& line = line_at(j);
    const long n = number_of(j);
    if (line.size() < 2) {
      add(Severity::Error, n, 1,
          "an X-block line needs at least two characters, which Quellmark replaces by blanks "
          "(it stops here with \"Illegal function call\")");
      return;
    }
    if (line[0] != ' ' || line[1] != ' ') {
      add(Severity::Warning, n, 1,
          "Quellmark replaces the first two characters of an X-block line by blanks: \"" +
              line.substr(0, 2) + "\" is lost");
    }
    // Macros are checked on the blanked copy, which is what the block holds. "&A&B&" becomes "
    // &B&", whose macro is B at column 3. The length is unchanged, so columns still fit the
    // skeleton.
    Text stored = line;
    stored[0] = ' ';
    stored[1] = ' ';
    check_macros(stored, n, false);
  }

  void check_x_range(size_t j) {
    const Text& line = line_at(j);
    if (!complete_ || line.size() < 2) return;
    const char u = line[1];
    // Only a digit names a last entry outright; other second characters give nothing to compare
    // here.
    if (!is_digit_directive(u)) return;
    const int seconds = state_.second_name_count;
    if (u - '0' > seconds) {
      add(Severity::Warning, number_of(j), 2,
          "the block runs to entry " + std::string(1, u) + ", but the template has only " +
              std::to_string(seconds) + " X line" + (seconds == 1 ? "" : "s") +
              ": the entries after it are written empty");
    }
  }

  // --- macros ------------------------------------------------------------------

  // first_only: a plain line, expanded only when its first ampersand opens a
  // macro; otherwise a block line, where any ampersand can.
  void check_macros(const Text& line, long n, bool first_only) {
    if (!holds_macro(line, first_only)) {
      if (first_only && holds_macro(line, false)) {
        const size_t first = line.find('&');
        size_t at = first;
        // Cutting the line at an ampersand makes it the first one, so the strict test judges just
        // that one. In "A & B &I&" the ampersand at column 3 fails and the one at column 7 is
        // reported. The caller's condition guarantees a hit.
        while (at != kNone && !holds_macro(std::string_view(line).substr(at), true)) {
          at = line.find('&', at + 1);
        }
        add(Severity::Warning, n, static_cast<long>(at) + 1,
            "this macro stays as written: a line outside a block is expanded only when its "
            "first ampersand (column " + std::to_string(first + 1) + ") opens a macro");
      }
      return;
    }
    // Every ampersand of an expanded line starts a macro, as the expansion
    // reads it.
    for (size_t p = line.find('&'); p != kNone; p = line.find('&', p)) {
      // A closing ampersand is used up with its macro. In "&A&B&" the search resumes at index 3
      // and finds the ampersand at index 4, which is reported as dropped.
      check_macro_at(line, n, p);
      if (p + 3 >= line.size()) break;
      p += 3;
    }
  }

  void check_macro_at(const Text& line, long n, size_t p) {
    const long column = static_cast<long>(p) + 1;
    if (p + 1 >= line.size()) {
      add(Severity::Warning, n, column, "an ampersand at the end of the line is dropped");
      return;
    }
    const char code = line[p + 1];
    const bool known = kMacroCodes.find(code) != std::string_view::npos;
    // A line ending right after the code, as in "&I", has no third character to lose and is still
    // expanded, so it goes on to the checks below.
    if (p + 2 < line.size() && line[p + 2] != '&') {
      add(Severity::Warning, n, column,
          "this ampersand takes " + quoted(code) + " as a macro code" +
              (known ? "" : ", which gives nothing,") + " and drops the " + quoted(line[p + 2]) +
              " after it: a macro is an ampersand, a code character and an ampersand");
      return;
    }
    if (!known) {
      add(Severity::Warning, n, column,
          "&" + std::string(1, code) + "& is not a macro: code " + quoted(code) + " gives nothing");
      return;
    }
    const Text* entry = macro_entry(state_.entries, code);
    const unsigned char key = static_cast<unsigned char>(entry_key(code));
    // Warns once per entry, not per use, and only when the template is complete, since an entry
    // could otherwise be empty because it was not reached.
    if (complete_ && entry != nullptr && entry->empty() && !entry_warned_[key]) {
      entry_warned_[key] = true;
      add(Severity::Warning, n, column,
          "&" + std::string(1, code) + "& fills in entry " + std::string(1, static_cast<char>(key)) +
              ", which the template leaves empty");
    }
  }

  // --- the generator's own run ---------------------------------------------------

  // Runs the dispatch itself, writing into nothing: a failure it meets that
  // the scan above did not report is reported at its line.
  void run_dispatch() {
    // The dispatch takes a state it can change, so it gets a copy and the caller's state stays as
    // it was.
    GeneratorState state = state_;
    auto skeleton = InputLineFile::from_text(data_, file_);
    // Declared before the output that may write into it, so that it is destroyed after it.
    std::string sink;
    std::unique_ptr<OutputLineFile> output;
    const int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null_fd >= 0) {
      output = std::make_unique<OutputLineFile>(null_fd, "/dev/null");
    } else {
      output = OutputLineFile::to_text(&sink);
    }
    try {
      dispatch_skeleton(&state, *skeleton, *output);
    } catch (const FatalError& error) {
      // An error without a place of its own is put at the line the skeleton reader had reached.
      const long n = error.has_place() ? error.line() : skeleton->line_number();
      if (error.message() == std::string(kInputPastEnd) && unterminated_) return;
      for (const Diagnostic& d : out_) {
        // Any error already at this line counts as the same stop, whatever its wording; a warning
        // there does not hide it.
        if (d.severity == Severity::Error && d.line == n) return;
      }
      add(Severity::Error, n, 0, "Quellmark stops here with \"" + std::string(error.message()) + "\"");
    }
  }

  // number_text puts a blank where a minus sign would stand, so 7 arrives as " 7" and would leave
  // a double space in the message.
  static std::string trim_start(const Text& text) {
    const size_t start = text.find_first_not_of(' ');
    return start == kNone ? text : text.substr(start);
  }

  const std::string& data_;
  const std::string& file_;
  const GeneratorState& state_;
  const bool complete_;
  std::vector<Text> lines_;
  std::vector<Diagnostic> out_;
  std::array<bool, 256> entry_warned_{};
  bool unterminated_ = false;
};

}  // namespace

std::vector<Diagnostic> check_skeleton(const std::string& data, const std::string& file,
                                       const GeneratorState& state, bool template_complete) {
  return SkeletonChecker(data, file, state, template_complete).run();
}

}  // namespace qm
