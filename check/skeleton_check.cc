// Skeleton diagnostics: the skeleton's lines read by the dispatch rules, with places for every finding.
#include "check/skeleton_check.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "generate/generate.h"
#include "generate/macro_scan.h"
#include "generate/skeleton_lines.h"
#include "template/entry_keys.h"
#include "template/template_lines.h"
#include "text/fatal_error.h"
#include "text/line_file.h"
#include "text/text.h"

namespace qm {
namespace {

std::string quoted(char c) { return std::string("'") + c + "'"; }

// The entry that a macro code fills in, or null for the codes of fields.
const Text* macro_entry(const Entries& e, char code) {
  // The result points into e, so it lives only as long as those entries do. The member pointer is
  // applied without a null test, so a row found by macro code must name a text member; entry_text
  // below makes that test because it looks rows up by key.
  const EntryKey* row = entry_of_macro_code(code);
  return row != nullptr ? &(e.*row->text) : nullptr;
}

// The key of the entry that a macro code fills in (the code itself for others).
char entry_key(char code) {
  // Falling back to the code itself gives callers a usable index for codes that fill in no entry.
  const EntryKey* row = entry_of_macro_code(code);
  return row != nullptr ? row->key : code;
}

constexpr size_t kNone = std::string::npos;

// Walks the skeleton's lines in the order the dispatch takes them and collects a diagnostic for
// each finding. scan() classifies top-level lines and hands each block to a scanner that returns
// the index after its terminator, while the macro checks look at the lines on the way.
// run_dispatch() then puts the same text through the real dispatch, to catch a failure the scan
// did not foresee. out_, unterminated_ and entry_warned_ are shared by all of this, so an object
// serves for one run.
class SkeletonChecker {
 public:
  // The arguments are kept by reference, apart from the flag, so they must outlive the checker.
  // Required keys start out marked as warned: an empty required entry is an error of the rules
  // check, and a second message from the macro check would only repeat it.
  SkeletonChecker(const std::string& data, const std::string& file, const GeneratorState& state,
                  bool template_complete, std::string_view required_keys)
      : data_(data), file_(file), state_(state), complete_(template_complete) {
    for (char key : required_keys) entry_warned_[static_cast<unsigned char>(key)] = true;
  }

  // Meant to be called once, since the result is moved out of the object. The order matters:
  // run_dispatch() compares its failure with what the scan has already put in out_, and sorting
  // comes last so that findings of both passes end up in one sequence.
  std::vector<Diagnostic> run() {
    long refused = 0;
    lines_ = read_lines(data_, &refused);
    scan();
    // refused doubles as flag and place: 0 means that no line was refused, and another value is
    // the number of the line to report.
    if (refused > 0) {
      add(Severity::Error, refused, 0,
          "a line longer than 32767 characters (Quellmark stops here with \"Illegal function call\")");
    }
    run_dispatch();
    sort_diagnostics(&out_);
    return std::move(out_);
  }

 private:
  // The returned reference points into out_ and is valid only until the next diagnostic is added,
  // because the vector may move its elements when it grows.
  Diagnostic& add(Severity severity, long line, long column, std::string message) {
    out_.push_back(make_diagnostic(severity, file_, lines_, line, column, std::move(message)));
    return out_.back();
  }
  const Text& line_at(size_t index) const { return lines_[index]; }
  static long number_of(size_t index) { return static_cast<long>(index) + 1; }

  // --- the top level ---------------------------------------------------------

  void scan() {
    size_t i = 0;
    while (i < lines_.size()) {
      switch (skeleton_line_kind(line_at(i))) {
        case SkeletonLine::LiteralDisplays:
        case SkeletonLine::FieldBlankings:
          ++i;
          break;
        case SkeletonLine::BlockToEntryY:
          // The directive line itself reads entry Y, so a value that is no number is reported
          // here, before the block's own lines are looked at.
          read_entry_y(number_of(i));
          i = scan_field_block(i);
          break;
        case SkeletonLine::BlockToEntryP:
        case SkeletonLine::BlockFromDigit:
          i = scan_field_block(i);
          break;
        case SkeletonLine::XBlock:
          i = scan_x_block(i);
          break;
        case SkeletonLine::Plain:
        case SkeletonLine::NumberFails:
          check_plain_line(i);
          ++i;
          break;
      }
    }
  }

  void check_plain_line(size_t i) {
    const Text& line = line_at(i);
    const long n = number_of(i);
    // Nothing after this failure matters for the line, so the conditional and macro checks are
    // skipped.
    if (!line.empty() && line[0] == '%') {
      add(Severity::Error, n, 1,
          "a line that begins with a percent sign stops Quellmark with \"Type mismatch\" (the "
          "dispatch reads the number of its first character)");
      return;
    }
    // A line gets at most one of these two warnings, the conditional test coming first. Both speak
    // of lines that would have a meaning inside a block and are plain text here.
    if (is_conditional_line(line)) {
      add(Severity::Warning, n, 1,
          "a conditional line outside any field block is copied as it stands, \"??\" included");
    } else if (!line.empty() && (line[0] == 'N' || line[0] == 'Y')) {
      add(Severity::Warning, n, 1,
          std::string("a line that begins with ") + line[0] +
              " outside any block is copied as it stands: it ends no block here");
    }
    // Outside blocks the first ampersand decides whether the line is expanded, hence the true. The
    // field macro check is made only for lines that pass the same test, since in an unexpanded
    // line the macro stays as text.
    check_macros(line, n, true);
    if (holds_macro(line, true)) check_field_macros_outside_blocks(line, n);
  }

  // A plain line is expanded with whatever field number the last block
  // left: one past its range, a field that usually does not exist.
  void check_field_macros_outside_blocks(const Text& line, long n) {
    for_each_macro_start(line, [&](size_t p) {
      if (p + 1 >= line.size()) return false;
      const char code = line[p + 1];
      // A code that is a macro but fills in no entry is one that depends on the current field. One
      // such macro is enough for the warning, so the callback returns false after it.
      if (is_macro_code(code) && macro_entry(state_.entries, code) == nullptr) {
        add(Severity::Warning, n, static_cast<long>(p) + 1,
            "&" + std::string(1, code) + "& outside a field block fills in the field at which the "
            "last block stopped (field 0 before the first block, one past its range after it)");
        return false;
      }
      return true;
    });
  }

  // leading_number of entry Y, as the "Z" directive and the "Y" terminator
  // read it; a value it refuses is reported at the line that reads it.
  bool read_entry_y(long n, double* value = nullptr) {
    // leading_number reports a refused value by throwing. The exception is turned into an error at
    // line n and a false result, so the scan can go on; value is written only on success and may
    // be null when just the check is wanted.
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
    // A true result comes with the last field number in value, where 0 stands for the template's
    // field count. A line starting with 7 gives 7. A false result means that the line belongs to
    // the block, also after an error was reported for it.
    const Text& line = line_at(j);
    const long n = number_of(j);
    *value = 0;
    const BlockEnd end = block_end_kind(line);
    if (end == BlockEnd::IfEntryY) {
      const Text& y = state_.entries.entry_Y;
      // Entry Y is read as a number before it is compared with N, so a value that cannot be read
      // is reported first and the line is then counted as part of the block.
      if (!read_entry_y(n, value)) return false;
      // With entry Y at 3 the line ends the block at field 3; with N it ends the block at the
      // field count, passed on as 0. With 0 or a text that reads as 0 the line is an ordinary
      // block line.
      if (y == "N" || *value != 0) {
        if (y == "N") *value = 0;
        return true;
      }
      // In an incomplete template entry Y may simply not be filled in yet, so the warning would
      // say nothing about the skeleton.
      if (complete_) {
        add(Severity::Warning, n, 1,
            "a line that begins with Y ends a field block only when entry Y is N or a number "
            "other than 0; entry Y is \"" + y + "\", so this line belongs to the block");
      }
      return false;
    }
    if (end == BlockEnd::NumberFails) {
      add(Severity::Error, n, 1,
          "a block line that begins with a percent sign stops Quellmark with \"Type mismatch\" "
          "(the terminator test reads the number of its first character)");
      return false;
    }
    // The character's distance from '0' is the number, so '4' gives 4. AtCount leaves the 0 set at
    // the start, which stands for the field count.
    if (end == BlockEnd::AtDigit) *value = line[0] - '0';
    return end == BlockEnd::AtCount || end == BlockEnd::AtDigit;
  }

  // Returns the index of the line after the block's terminator line.
  size_t scan_field_block(size_t d) {
    const long directive = number_of(d);
    // A directive on the last line has neither a first block line nor a terminator, so it is
    // reported before index d + 1 is used.
    if (d + 1 >= lines_.size()) {
      report_unterminated(directive);
      return lines_.size();
    }
    check_first_block_line(d + 1);
    check_macros(line_at(d + 1), number_of(d + 1), false);
    // The first block line is already counted here, because the loop starts one line further on.
    int count = 1;
    for (size_t j = d + 2; j < lines_.size(); ++j) {
      double end_value = 0;
      if (ends_field_block(j, &end_value)) {
        // The terminator is the place where the range is written, so a range that is too long is
        // reported there and not at the directive.
        check_range(j, end_value);
        return j + 1;
      }
      // The terminator has returned above and is not counted, so a block of 55 lines plus
      // terminator passes.
      count_block_line(++count, j, directive);
      check_macros(line_at(j), number_of(j), false);
    }
    report_unterminated(directive);
    return lines_.size();
  }

  // The line after a block directive is stored whatever it holds.
  void check_first_block_line(size_t i) {
    // Warns when the stored line would have ended the block anywhere else, since the block then
    // swallows its own apparent end. Whether a line starting with Y would do so depends on entry
    // Y, by the same rule as in ends_field_block.
    const Text& line = line_at(i);
    if (line.empty()) return;
    const BlockEnd end = block_end_kind(line);
    const Text& y = state_.entries.entry_Y;
    // safe_number is used in place of read_entry_y because the first line is stored without its
    // number being read: an entry Y that is no number must not raise an error at this line.
    const bool y_ends = end == BlockEnd::IfEntryY && (y == "N" || safe_number(y) != 0);
    if (end == BlockEnd::AtCount || end == BlockEnd::AtDigit || y_ends) {
      add(Severity::Warning, number_of(i), 1,
          "the line after a block directive always belongs to the block: this line does not "
          "end it, and the block runs on to the next terminator line");
    }
  }

  // A value that leading_number refuses counts as 0, which for entry Y means that the line ends
  // nothing.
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
    // Remembered for run_dispatch, which meets the same end of input and must not report it a
    // second time at another line.
    unterminated_ = true;
    add(Severity::Error, directive, 1,
        "the block opened here has no terminator line: the skeleton ends inside it (Quellmark "
        "stops with \"Input past end of file\")");
  }

  // A block written for fields the template does not have.
  void check_range(size_t j, double end_value) {
    // An end value of 0 stands for the field count and cannot go past it. An incomplete template
    // may still gain fields, so its count is no measure yet.
    if (!complete_ || end_value == 0) return;
    const int fields = state_.field_count;
    // A block ending at 9 in a template of 6 fields is reported, and one ending at 6 is not.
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
      // The line right after the directive belongs to the block whatever it holds, so the
      // terminator test starts with the second.
      if (j > d + 1 && ends_x_block(line)) {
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
    // The size test comes first because a directive or terminator may be a single character, which
    // has no second one to read.
    if (line.size() >= 2 && line[1] == '%') {
      add(Severity::Error, number_of(i), 2,
          "a percent sign as second character stops Quellmark with \"Type mismatch\" (its number "
          "is read as the block's first or last entry)");
    }
  }

  void check_x_line(size_t j) {
    const Text& line = line_at(j);
    const long n = number_of(j);
    // The line stops the generator, so no later check applies; the return also keeps the two
    // character accesses below within the line.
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
    // The macro check gets the line as it is after blanking. Overwriting characters instead of
    // removing them keeps the columns of the diagnostics right, and an ampersand in the first two
    // columns is no longer seen as the start of a macro.
    Text stored = line;
    stored[0] = ' ';
    stored[1] = ' ';
    check_macros(stored, n, false);
  }

  void check_x_range(size_t j) {
    const Text& line = line_at(j);
    // The length is tested again because a terminator may consist of one character, and then it
    // gives no explicit last entry.
    if (!complete_ || line.size() < 2) return;
    const char u = line[1];
    // A second character that is no field digit names no last entry, so there is nothing to
    // compare.
    if (!is_field_digit(u)) return;
    const int seconds = state_.second_name_count;
    // With 3 X lines in the template, a terminator whose second character is 5 is reported,
    // because 5 is more than 3.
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
    // An unexpanded line keeps its ampersands as text, so the codes in it are not checked. The one
    // thing worth a warning is a plain line that would be expanded if it stood in a block.
    if (!holds_macro(line, first_only)) {
      if (first_only && holds_macro(line, false)) {
        const size_t first = line.find('&');
        size_t at = first;
        // Each step cuts the line at the next ampersand and asks whether that ampersand opens a
        // macro, so the warning points at the macro itself. In "A & B &T&" the first ampersand, in
        // column 3, opens none; the search moves on to the one in column 7.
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
    for_each_macro_start(line, [&](size_t p) {
      check_macro_at(line, n, p);
      return true;
    });
  }

  // Judges one ampersand at index p by the two characters after it. The tests go from left to
  // right: no code character, a code not closed by an ampersand, an unknown code, and last an
  // entry without a value. At most one warning is given for a start.
  void check_macro_at(const Text& line, long n, size_t p) {
    const long column = static_cast<long>(p) + 1;
    if (p + 1 >= line.size()) {
      add(Severity::Warning, n, column, "an ampersand at the end of the line is dropped");
      return;
    }
    const char code = line[p + 1];
    const bool known = is_macro_code(code);
    // In "&Tx" the code is T and the x is dropped with the macro. A code that is the last
    // character of the line has nothing behind it to drop, so it goes on to the checks below as if
    // it were closed.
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
    // The cast keeps the index within 0 to 255 where plain char is signed; a negative value would
    // read outside entry_warned_.
    const unsigned char key = static_cast<unsigned char>(entry_key(code));
    // Macros of fields have no entry and are left out by the null test. The flag belongs to the
    // entry and not to the line, so an empty entry is reported at its first use in the skeleton
    // and not at the later ones.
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
    // The dispatch takes its state through a pointer it may write to, while the caller's state is
    // const, so it works on a copy.
    GeneratorState state = state_;
    auto skeleton = InputLineFile::from_text(data_, file_);
    // Declared before output, so that it is destroyed after it: the writer of the fallback below
    // holds a pointer to this string.
    std::string sink;
    std::unique_ptr<OutputLineFile> output;
    const int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null_fd >= 0) {
      // If the null device cannot be opened the output is collected in memory and thrown away, so
      // the check works without it.
      output = std::make_unique<OutputLineFile>(null_fd, "/dev/null");
    } else {
      output = OutputLineFile::to_text(&sink);
    }
    try {
      dispatch_skeleton(&state, *skeleton, *output);
    } catch (const FatalError& error) {
      // A failure that carries no place is put at the line the dispatch had read up to.
      const long n = error.has_place() ? error.line() : skeleton->line_number();
      // The scan has reported this at the line that opened the block, which is more use to the
      // reader than the end of the file.
      if (error.kind() == Failure::InputPastEnd && unterminated_) return;
      // An error of the scan at the same line describes the same stop in more detail. Warnings do
      // not count here, since a line may have one and still fail for another reason.
      for (const Diagnostic& d : out_) {
        if (d.severity == Severity::Error && d.line == n) return;
      }
      add(Severity::Error, n, 0, "Quellmark stops here with \"" + std::string(error.message()) + "\"");
    }
  }

  static std::string trim_start(const Text& text) {
    const size_t start = text.find_first_not_of(' ');
    return start == kNone ? text : text.substr(start);
  }

  // These three references are borrowed from the caller of check_skeleton, whose temporary checker
  // is gone before the arguments are.
  const std::string& data_;
  const std::string& file_;
  const GeneratorState& state_;
  const bool complete_;
  std::vector<Text> lines_;
  std::vector<Diagnostic> out_;
  // Indexed by entry key as an unsigned char. The braces set all flags to false, which the
  // constructor relies on when it marks the required keys.
  std::array<bool, 256> entry_warned_{};
  bool unterminated_ = false;
};

}  // namespace

std::vector<Diagnostic> check_skeleton(const std::string& data, const std::string& file,
                                       const GeneratorState& state, bool template_complete,
                                       std::string_view required_keys) {
  // The checker is a temporary that lives for this one statement, which suits its borrowed
  // references and its single-use run().
  return SkeletonChecker(data, file, state, template_complete, required_keys).run();
}

// ---------------------------------------------------------------------------
// The skeleton's declarations

namespace {

// Six blanks put the asterisk in column 7, where fixed-format COBOL marks a comment line, so a
// declaration can stay in the program text without effect.
constexpr std::string_view kDeclarationMark = "      *CHECK";

// Only blanks separate words, and a run of them counts as one separator, so no empty words come
// out. A tab is an ordinary character of a word.
std::vector<std::string> split_words(std::string_view text) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && text[i] == ' ') ++i;
    const size_t start = i;
    while (i < text.size() && text[i] != ' ') ++i;
    if (i > start) words.emplace_back(text.substr(start, i - start));
  }
  return words;
}

// Accepts one to five digits and nothing else, so signs, decimal points and blanks are refused and
// the largest value is 99999. That bound lets callers convert the result to long without overflow.
// On failure value is left as it was.
bool whole_number(const std::string& word, double* value) {
  if (word.empty() || word.size() > 5 || word.find_first_not_of("0123456789") != std::string::npos) return false;
  *value = std::strtod(word.c_str(), nullptr);
  return true;
}

// The value of an entry as the macros give it; null for P (a number) and
// for keys that are no entry.
const Text* entry_text(const Entries& e, char key) {
  // Unlike macro_entry this looks the row up by entry key, where a row may exist without a text
  // member; both cases give null.
  const EntryKey* row = find_entry_key(key);
  return row != nullptr && row->text != nullptr ? &(e.*row->text) : nullptr;
}

}  // namespace

namespace {

// Reads one declaration line into the rules; a malformed one is reported
// through problem() and leaves the rules as they were.
class DeclarationReader {
 public:
  DeclarationReader(SkeletonRules* rules, const std::string& file, const std::vector<Text>& lines,
                    std::vector<Diagnostic>* problems)
      : rules_(rules), file_(file), lines_(lines), problems_(problems) {}

  // Sets n_, keyword_ and words_ for one declaration and then calls the handler for its keyword.
  // The handlers take no arguments and rely on these three.
  void read(long n, std::vector<std::string> words);

 private:
  // Pairs a keyword with the member function that reads its arguments.
  struct Keyword {
    const char* name;
    void (DeclarationReader::*read)();
  };
  static const Keyword kKeywords[];

  // Callers that want only the rules pass a null list, and the problems then go unreported while
  // the lines are still ignored. The column is the one after the mark and a single blank: the mark
  // fills columns 1 to 12, so it is 14.
  void problem(std::string message) {
    if (problems_ == nullptr) return;
    problems_->push_back(make_diagnostic(Severity::Warning, file_, lines_, n_,
                                         static_cast<long>(kDeclarationMark.size()) + 2,
                                         std::move(message) + "; the declaration is ignored"));
  }

  // Arguments that are entry keys, each one character ('X': the second list).
  bool keys(SkeletonRules::Keys* into, bool second_list) {
    // The keys are gathered in a local string and stored only after the last word has passed, so a
    // bad word leaves the earlier value in place. Storing replaces what a previous declaration of
    // the same kind set, and line moves with it so that notes point at the declaration in force.
    std::string found;
    for (const std::string& w : words_) {
      const bool ok = w.size() == 1 && (find_entry_key(w[0]) != nullptr || (second_list && w[0] == 'X'));
      if (!ok) {
        problem("\"" + w + "\" is no entry key" + (second_list ? " (or X for the X lines)" : ""));
        return false;
      }
      found += w;
    }
    into->keys = found;
    into->line = n_;
    return true;
  }

  // Takes exactly one argument, a whole number not below least. A repeated declaration replaces
  // the number and the line together.
  void number(SkeletonRules::Keys* into, double least) {
    double value = 0;
    if (words_.size() != 1 || !whole_number(words_[0], &value) || value < least) {
      problem(keyword_ + " takes one whole number");
      return;
    }
    into->number = value;
    into->line = n_;
  }

  // Picture symbols, "CR" and "DB" kept as 'C' and 'D'.
  void symbols(SkeletonRules::Keys* into) {
    // The arguments "Z CR" are stored as "ZC". A single C or D is refused because neither is in
    // the list of one-character symbols, so in the stored string these letters can stand only for
    // CR and DB. As in keys(), nothing is stored until the last word has passed.
    std::string found;
    for (const std::string& w : words_) {
      if (w == "CR" || w == "DB") {
        found += w[0];
      } else if (w.size() != 1 || std::string_view("9XASVPZ*B0/,.+-$").find(w[0]) == std::string_view::npos) {
        problem("\"" + w + "\" is no picture symbol");
        return;
      } else {
        found += w;
      }
    }
    into->keys = found;
    into->line = n_;
  }

  void compile() {
    // The placeholder must be a word of its own; one joined to other characters does not count.
    if (std::find(words_.begin(), words_.end(), "{source}") == words_.end()) {
      problem("the compile command names no {source}");
      return;
    }
    rules_->compile = words_;
    rules_->compile_line = n_;
  }
  // Appends, so several declarations add up to one list, while compile() above replaces the
  // earlier command.
  void compiler() { rules_->compilers.insert(rules_->compilers.end(), words_.begin(), words_.end()); }
  void rows() { keys(&rules_->rows, false); }
  void no_quote() { keys(&rules_->no_quote, true); }
  void cobol_names() { keys(&rules_->cobol_names, false); }
  void program_name() { keys(&rules_->program_names, false); }
  // Expects the key first and the width second. The number is checked and taken off the word list,
  // so that keys() sees the single remaining word and can report it in its usual way. Each
  // accepted declaration adds its own entry to the list, which allows different widths for
  // different keys.
  void text_width() {
    SkeletonRules::Keys width;
    double value = 0;
    if (words_.size() != 2 || !whole_number(words_[1], &value) || value < 1) {
      problem("text-width takes an entry key or X and a whole number");
      return;
    }
    words_.pop_back();
    if (!keys(&width, true)) return;
    width.number = value;
    rules_->text_widths.push_back(width);
  }
  void name_length() { number(&rules_->name_length, 1); }
  // Prefixes add up over several declarations, but one line is kept for all of them: that of the
  // latest.
  void name_prefix() {
    rules_->name_prefixes.insert(rules_->name_prefixes.end(), words_.begin(), words_.end());
    rules_->name_prefix_line = n_;
  }
  void picture_length() { number(&rules_->picture_length, 1); }
  void picture_refuse() { symbols(&rules_->picture_refuse); }
  void picture_insert() { symbols(&rules_->picture_insert); }
  void picture_text_refuse() { symbols(&rules_->picture_text_refuse); }
  void picture_plain_width() { symbols(&rules_->picture_plain_width); }
  void data_fields() { number(&rules_->data_fields, 0); }
  void reserved_words() {
    rules_->reserved_words = words_;
    rules_->reserved_words_line = n_;
  }
  // Each word is judged alone: a bad one is reported and passed over, and the others of the line
  // are still stored. "P>=2" splits at index 1 into key P and minimum 2; a plain "T" has no ">=",
  // so the whole word is the key and no minimum is set.
  void require() {
    for (const std::string& w : words_) {
      SkeletonRules::Required r;
      r.line = n_;
      const size_t at = w.find(">=");
      const std::string key = w.substr(0, at);
      // The order of the tests matters: substr(at + 2) is reached only when ">=" was found, as at
      // is npos otherwise.
      if (key.size() != 1 || find_entry_key(key[0]) == nullptr ||
          (at != std::string::npos && !whole_number(w.substr(at + 2), &r.minimum))) {
        problem("\"" + w + "\" is no entry key, or KEY>=NUMBER");
        continue;
      }
      r.key = key[0];
      r.has_minimum = at != std::string::npos;
      rules_->required.push_back(r);
    }
  }

  SkeletonRules* rules_;
  const std::string& file_;
  const std::vector<Text>& lines_;
  std::vector<Diagnostic>* problems_;
  // This and the two fields after it hold the declaration being read and are overwritten by the
  // next call of read().
  long n_ = 0;
  std::string keyword_;
  std::vector<std::string> words_;
};

// read() searches the table from the top for an exact, case-sensitive match. A new declaration
// needs a handler without parameters and a row here; without the row its lines are reported as
// unknown.
const DeclarationReader::Keyword DeclarationReader::kKeywords[] = {
    {"compile", &DeclarationReader::compile},
    {"compiler", &DeclarationReader::compiler},
    {"require", &DeclarationReader::require},
    {"rows", &DeclarationReader::rows},
    {"no-quote", &DeclarationReader::no_quote},
    {"cobol-names", &DeclarationReader::cobol_names},
    {"program-name", &DeclarationReader::program_name},
    {"text-width", &DeclarationReader::text_width},
    {"name-length", &DeclarationReader::name_length},
    {"name-prefix", &DeclarationReader::name_prefix},
    {"picture-length", &DeclarationReader::picture_length},
    {"picture-refuse", &DeclarationReader::picture_refuse},
    {"picture-insert", &DeclarationReader::picture_insert},
    {"picture-text-refuse", &DeclarationReader::picture_text_refuse},
    {"picture-plain-width", &DeclarationReader::picture_plain_width},
    {"data-fields", &DeclarationReader::data_fields},
    {"reserved-words", &DeclarationReader::reserved_words},
};

void DeclarationReader::read(long n, std::vector<std::string> words) {
  // Set before anything can fail, because problem() takes its line from here.
  n_ = n;
  if (words.empty()) {
    problem("a declaration without a keyword");
    return;
  }
  // The keyword is taken off the front, so the handlers find nothing but arguments in words_.
  keyword_ = words.front();
  words.erase(words.begin());
  words_ = std::move(words);
  for (const Keyword& k : kKeywords) {
    if (keyword_ == k.name) {
      (this->*k.read)();
      return;
    }
  }
  problem("unknown declaration \"" + keyword_ + "\"");
}

// The words of a declaration line after its mark, or nothing when the
// line is no declaration.
std::optional<std::vector<std::string>> declaration_words(const Text& line) {
  // The mark must start in column 1 of the line; a line shorter than the mark compares as
  // different.
  if (line.compare(0, kDeclarationMark.size(), kDeclarationMark) != 0) return std::nullopt;
  // The mark has to end as a word, so "*CHECKED" in the same place is an ordinary comment.
  if (line.size() > kDeclarationMark.size() && line[kDeclarationMark.size()] != ' ') return std::nullopt;
  // A bare mark gives an empty list and not nullopt, which lets read() report the missing keyword.
  return split_words(std::string_view(line).substr(kDeclarationMark.size()));
}

}  // namespace

// Collects the rules from the whole skeleton, including lines inside blocks, since the
// declarations are found by their mark alone. A null problems list is allowed and keeps malformed
// lines unreported.
SkeletonRules read_skeleton_rules(const std::string& data, const std::string& file,
                                  std::vector<Diagnostic>* problems) {
  SkeletonRules rules;
  const std::vector<Text> lines = read_lines(data);
  DeclarationReader reader(&rules, file, lines, problems);
  for (size_t i = 0; i < lines.size(); ++i) {
    std::optional<std::vector<std::string>> words = declaration_words(lines[i]);
    if (!words) continue;
    // Set before the line is read, so a malformed declaration also counts and the rules check then
    // runs with whatever could be read.
    rules.declared = true;
    reader.read(static_cast<long>(i) + 1, std::move(*words));
  }
  return rules;
}

// Copies the symbol lists but keeps reserved as a pointer, so the word list must outlive the
// result.
TemplateRules template_rules(const SkeletonRules& rules, const std::vector<std::string>* reserved) {
  TemplateRules out;
  out.pictures.refused = rules.picture_refuse.keys;
  out.pictures.inserted = rules.picture_insert.keys;
  out.pictures.refused_in_text = rules.picture_text_refuse.keys;
  out.pictures.shown_in_plain = rules.picture_plain_width.keys;
  out.picture_length = static_cast<long>(rules.picture_length.number);
  out.reserved = reserved;
  return out;
}

namespace {

// Holds a template against the rules its skeleton declares. run() starts with the names and
// pictures, which can be judged in an unfinished template, and goes on to the entries only when
// the template is complete. Findings are placed in the template through the line tables of
// TemplateCheck, and most carry a note that points at the declaration in the skeleton. The checks
// share out_ and can come in any order, as the list is sorted at the end.
class RulesChecker {
 public:
  // Apart from reserved, a pointer, the arguments are kept as references and must outlive the
  // checker. check.state is dereferenced here, so it must not be null.
  RulesChecker(const SkeletonRules& rules, const TemplateCheck& check, const std::string& skeleton_file,
               const std::vector<Text>& skeleton_lines, const std::vector<std::string>* reserved)
      : rules_(rules), check_(check), state_(*check.state), skeleton_file_(skeleton_file),
        skeleton_lines_(skeleton_lines), reserved_(reserved) {}

  std::vector<Diagnostic> run() {
    // A skeleton without declarations asks for nothing, so no check is made.
    if (!rules_.declared) return {};
    check_names();
    check_pictures();
    // While the template is incomplete, a missing entry or a low count may only mean that it is
    // not written yet.
    if (check_.complete) {
      check_required();
      check_data_fields();
      check_quotes();
      // A reserved word is refused in entries declared by cobol-names but let through in those
      // declared by program-name, which is what the flag says.
      check_cobol_names(rules_.cobol_names, false);
      check_cobol_names(rules_.program_names, true);
      check_widths();
      check_rows();
    }
    sort_diagnostics(&out_);
    return std::move(out_);
  }

 private:
  const std::string& skeleton_name() const { return skeleton_file_; }

  // Line and column refer to the template, while declared is a line of the skeleton and becomes a
  // note; 0 leaves the note out. The returned reference is for adding further notes at once, since
  // the next add() may move the elements.
  Diagnostic& add(Severity severity, long line, long column, std::string message, long declared) {
    out_.push_back(make_diagnostic(severity, check_.file, check_.lines, line, column, std::move(message)));
    if (declared > 0) {
      out_.back().notes.push_back(make_diagnostic(Severity::Note, skeleton_file_, skeleton_lines_,
                                                  declared, 0, "declared here"));
    }
    return out_.back();
  }

  const Text& template_line(long n) const {
    static const Text empty;
    return n >= 1 && n <= static_cast<long>(check_.lines.size()) ? check_.lines[static_cast<size_t>(n - 1)] : empty;
  }

  // Returns 0 when the template has no line for the entry after the end of its list. The callers
  // use 0 as "not set" and either skip the entry or report at the end of the list.
  long entry_line(char key) const {
    const long n = check_.entry_lines[static_cast<unsigned char>(key)];
    return n > check_.list_end && check_.list_end > 0 ? n : 0;
  }
  // The column (from 1) of the value's character at index k, on its line.
  long value_column(char key, size_t k) const {
    const std::optional<EntryLine> read = read_entry_line(template_line(entry_line(key)));
    const size_t colon = read ? read->colon : std::string::npos;
    // colon is an index from 0 and the value starts right behind it, so its first character is in
    // column colon + 2. With the colon at index 3 and k at 0 the result is 5. Without a colon the
    // index is counted from the start of the line.
    return colon == std::string::npos ? static_cast<long>(k) + 1 : static_cast<long>(colon + 2 + k);
  }
  std::string entry_value(char key) const {
    // Entry P is kept as a number and not as text, so it is turned into text here and freed of
    // leading blanks for use in messages.
    if (key == 'P') return trim_start(number_text(state_.entries.entry_P));
    const Text* text = entry_text(state_.entries, key);
    return text == nullptr ? std::string() : std::string(*text);
  }

  // The first skeleton line that fills in an entry, for a note.
  long first_use(char key) const {
    const std::string macro = std::string("&") + key + "&";
    for (size_t i = 0; i < skeleton_lines_.size(); ++i) {
      if (skeleton_lines_[i].find(macro) != std::string::npos) return static_cast<long>(i) + 1;
    }
    return 0;
  }

  void check_names() {
    // Fields are numbered from 1, and name_lines is indexed the same way. The second bound keeps
    // the loop within the table when it is shorter than the field count.
    for (int i = 1; i <= state_.field_count && i < static_cast<int>(check_.name_lines.size()); ++i) {
      const long line = check_.name_lines[static_cast<size_t>(i)];
      const std::string name(trimmed_name(state_.fields[i].name));
      if (!check_cobol_word(name, reserved_).error.empty()) continue;  // reported as no COBOL name
      const std::string field = "name of field " + std::to_string(i) + ": ";
      for (const std::string& prefix : rules_.name_prefixes) {
        // The length test must come first, because equal reads as many characters of the name as
        // the prefix has. Both sides are folded to upper case, and the casts are needed because
        // toupper is undefined for negative values.
        if (name.size() >= prefix.size() &&
            std::equal(prefix.begin(), prefix.end(), name.begin(), [](char a, char b) {
              return std::toupper(static_cast<unsigned char>(a)) == std::toupper(static_cast<unsigned char>(b));
            })) {
          add(Severity::Error, line, 2,
              field + name + " begins with " + prefix + ", which " + skeleton_name() +
                  " keeps for its own names",
              rules_.name_prefix_line);
          // One reserved prefix is enough to refuse a name, so a name that matches several gets
          // one error.
          break;
        }
      }
      const double limit = rules_.name_length.number;
      if (limit > 0 && static_cast<double>(name.size()) > limit) {
        const long at = static_cast<long>(limit);
        // A name starts in column 2 of its line, so this column is that of the first character too
        // many: with a limit of 30 the name may fill columns 2 to 31 and the error points at 32.
        add(Severity::Error, line, 2 + at,
            field + "a name of " + std::to_string(name.size()) + " characters: " + skeleton_name() +
                " takes names of at most " + std::to_string(at),
            rules_.name_length.line);
      }
    }
  }

  void check_pictures() {
    // One error for a field, whichever declaration refuses it.
    std::vector<int> refused_fields;
    // The general list comes first, so a field refused by both declarations is reported with a
    // note on picture-refuse. The comparison of addresses below tells the called check which of
    // the two lists it is given.
    for (const SkeletonRules::Keys* refuse : {&rules_.picture_refuse, &rules_.picture_text_refuse}) {
      if (refuse->keys.empty()) continue;
      std::vector<int> fields;
      std::vector<Diagnostic> found =
          check_refused_symbols(check_, refuse->keys, refuse == &rules_.picture_text_refuse, &fields);
      // found and fields run in parallel: fields[k] is the field that found[k] is about. These
      // diagnostics arrive complete, so they get their note here and bypass add().
      for (size_t k = 0; k < found.size(); ++k) {
        if (std::find(refused_fields.begin(), refused_fields.end(), fields[k]) != refused_fields.end()) continue;
        refused_fields.push_back(fields[k]);
        found[k].notes.push_back(make_diagnostic(Severity::Note, skeleton_file_, skeleton_lines_, refuse->line, 0,
                                                 "declared here"));
        out_.push_back(std::move(found[k]));
      }
    }
    const double limit = rules_.picture_length.number;
    // No positive limit means that none was declared.
    if (limit <= 0) return;
    for (int i = 1; i <= state_.screen_field_count && i < static_cast<int>(check_.pictures.size()); ++i) {
      const ScreenField& field = state_.fields[i];
      if (static_cast<double>(field.picture.size()) <= limit) continue;
      const long row = place_number(field.row_text);
      const long line = row >= 1 && row < static_cast<long>(check_.row_lines.size()) ? check_.row_lines[static_cast<size_t>(row)] : 0;
      const long at = static_cast<long>(limit);
      add(Severity::Error, line, place_number(field.column_text) + 1 + at,
          "picture of field " + std::to_string(i) + " has " + std::to_string(field.picture.size()) +
              " characters: " + skeleton_name() + " holds a picture in at most " + std::to_string(at) +
              " (draw the field narrower)",
          rules_.picture_length.line);
    }
  }

  void check_required() {
    // Entry P is handled apart from the rest because it is a number: the others fail by being
    // empty, while P fails only by falling below a declared minimum.
    for (const SkeletonRules::Required& r : rules_.required) {
      const long line = entry_line(r.key);
      const std::string what = std::string("entry ") + r.key;
      if (r.key != 'P') {
        if (!entry_value(r.key).empty()) continue;
        const std::optional<EntryLine> read =
            line > 0 ? read_entry_line(template_line(line)) : std::nullopt;
        if (read && read->without_value) continue;  // reported already
        // An entry with a line is reported where its value should stand, one without at the end of
        // the list, after which it can be added. The reference stays valid for the note below
        // because no other diagnostic is added in between.
        Diagnostic& d = line > 0
            ? add(Severity::Error, line, value_column(r.key, 0),
                  what + " is empty, and " + skeleton_name() + " needs it", r.line)
            : add(Severity::Error, check_.list_end, 0,
                  what + " is not set, and " + skeleton_name() + " needs it (set it after this line)", r.line);
        const long use = first_use(r.key);
        if (use > 0) {
          d.notes.push_back(make_diagnostic(Severity::Note, skeleton_file_, skeleton_lines_, use, 0,
                                            "the skeleton fills it in here"));
        }
        continue;
      }
      const double p = static_cast<double>(state_.entries.entry_P);
      // A required P without a minimum passes whatever its value is, as its number cannot be told
      // from one that was left out.
      if (!r.has_minimum || p >= r.minimum) continue;
      const std::string least = std::to_string(static_cast<long>(r.minimum));
      if (line > 0) {
        const Text& text = template_line(line);
        const std::optional<EntryLine> read = read_entry_line(text);
        const size_t colon = read ? read->colon : std::string::npos;
        // Points at the first digit of the value, past blanks that follow the colon. Without a
        // colon it falls back to column 1, and when nothing but blanks follow, to the column right
        // after the colon.
        const size_t start = colon == std::string::npos ? 0 : text.find_first_not_of(' ', colon + 1);
        add(Severity::Error, line, start == std::string::npos ? value_column('P', 0) : static_cast<long>(start) + 1,
            "entry P is " + entry_value('P') + ": " + skeleton_name() + " needs at least " + least +
                " key field" + (r.minimum == 1 ? "" : "s"),
            r.line);
      } else {
        add(Severity::Error, check_.list_end, 0,
            "entry P is not set (0): " + skeleton_name() + " needs at least " + least + " key field" +
                (r.minimum == 1 ? "" : "s"),
            r.line);
      }
    }
  }

  void check_quotes() {
    const std::string& keys = rules_.no_quote.keys;
    for (char key : keys) {
      // X stands for the whole list of X lines and not for an entry, so it is handled before the
      // entry lookup.
      if (key == 'X') {
        for (int k = 1; k <= state_.second_name_count && k < static_cast<int>(check_.second_name_lines.size()); ++k) {
          const size_t at = state_.second_names[static_cast<size_t>(k)].find('"');
          if (at == std::string::npos) continue;
          // The text of an X line starts in column 2, so index 0 of the text is column 2 and at +
          // 2 is the quotation mark.
          add(Severity::Error, check_.second_name_lines[static_cast<size_t>(k)], static_cast<long>(at) + 2,
              "a double quotation mark in X line " + std::to_string(k) + ": " + skeleton_name() +
                  " puts the text in a quoted literal, which it would end early",
              rules_.no_quote.line);
        }
        continue;
      }
      const std::string value = entry_value(key);
      const size_t at = value.find('"');
      // A value without a line of its own in the template has no place to report, so it is passed
      // over.
      if (at == std::string::npos || entry_line(key) == 0) continue;
      add(Severity::Error, entry_line(key), value_column(key, at),
          std::string("a double quotation mark in entry ") + key + ": " + skeleton_name() +
              " puts it in a quoted literal, which it would end early",
          rules_.no_quote.line);
    }
  }

  void check_cobol_names(const SkeletonRules::Keys& names, bool allow_reserved) {
    for (char key : names.keys) {
      const std::string value = entry_value(key);
      // An empty name is left to the required check, so that it is not reported twice or when it
      // is optional.
      if (value.empty() || entry_line(key) == 0) continue;
      const WordCheck word = check_cobol_word(value, reserved_, allow_reserved);
      if (word.error.empty()) continue;
      add(Severity::Error, entry_line(key), value_column(key, word.error_index),
          std::string("entry ") + key + " is a name in the program: " + word.error, names.line);
    }
  }

  // The fields after the key: P may not take them all.
  void check_data_fields() {
    // The line tells whether the declaration exists; the number cannot, because 0 is a value it
    // accepts.
    if (rules_.data_fields.line == 0) return;
    const long least = static_cast<long>(rules_.data_fields.number);
    const long fields = state_.field_count;
    // A fraction is cut and a negative P counts as no key fields, so 2.7 gives 2 and -1 gives 0.
    const long keys = static_cast<long>(std::floor(std::max(0.0f, state_.entries.entry_P)));
    // With 4 fields, P at 3 and at least 2 data fields asked for, 4 - 3 leaves 1 and the error is
    // given; P at 2 leaves 2 and passes.
    if (keys > fields || fields - keys >= least) return;  // too large a P is reported as such
    const long line = entry_line('P');
    const std::string message =
        "entry P is " + entry_value('P') + " and the template names " + std::to_string(fields) + " field" +
        (fields == 1 ? "" : "s") + ": " + skeleton_name() + " needs at least " + std::to_string(least) +
        " field" + (least == 1 ? "" : "s") + " after the key fields (make P smaller or add a field)";
    if (line > 0) {
      add(Severity::Error, line, value_column('P', 0), message, rules_.data_fields.line);
    } else {
      add(Severity::Error, check_.list_end, 0, message, rules_.data_fields.line);
    }
  }

  void check_widths() {
    for (const SkeletonRules::Keys& w : rules_.text_widths) {
      const size_t limit = static_cast<size_t>(w.number);
      const char key = w.keys.empty() ? 0 : w.keys[0];
      // Shared by X lines and entries, which differ only in where the text starts. It is a warning
      // and not an error, because the program still runs and merely cuts the text.
      auto report = [&](long line, long column, const std::string& what, size_t size) {
        add(Severity::Warning, line, column,
            what + " has " + std::to_string(size) + " characters: the program shows the first " +
                std::to_string(limit) + " and cuts the rest at the screen's edge",
            w.line);
      };
      if (key == 'X') {
        for (int k = 1; k <= state_.second_name_count && k < static_cast<int>(check_.second_name_lines.size()); ++k) {
          const size_t size = state_.second_names[static_cast<size_t>(k)].size();
          if (size > limit) {
            // Column of the first character that is cut: the text starts in column 2, so with a
            // limit of 40 it is column 42.
            report(check_.second_name_lines[static_cast<size_t>(k)], static_cast<long>(limit) + 2,
                   "X line " + std::to_string(k), size);
          }
        }
      } else if (key != 0) {
        const std::string value = entry_value(key);
        if (value.size() > limit && entry_line(key) > 0) {
          report(entry_line(key), value_column(key, limit), std::string("entry ") + key, value.size());
        }
      }
    }
  }

  void check_rows() {
    // Holds the rows claimed so far with the entry that claimed them first. Entries are taken in
    // the order of the rows declaration, so the later of two equal ones gets the error.
    std::vector<std::pair<long, char>> taken;  // row, entry
    for (char key : rules_.rows.keys) {
      const std::string value = entry_value(key);
      const long line = entry_line(key);
      if (value.empty() || line == 0) continue;  // a required entry is reported as missing
      double row = 0;
      // whole_number refuses signs, fractions and surrounding blanks, so what is left to test is
      // the range of the screen.
      if (!whole_number(value, &row) || row < 1 || row > kScreenRows) {
        add(Severity::Error, line, value_column(key, 0),
            std::string("entry ") + key + " is the screen row that " + skeleton_name() +
                " keeps for itself: a whole number from 1 to 25, not \"" + value + "\"",
            rules_.rows.line);
        continue;
      }
      const long r = static_cast<long>(row);
      const auto same = std::find_if(taken.begin(), taken.end(), [r](const auto& t) { return t.first == r; });
      if (same != taken.end()) {
        Diagnostic& d = add(Severity::Error, line, value_column(key, 0),
                            std::string("entry ") + key + " is row " + std::to_string(r) + ", the row of entry " +
                                same->second + ": " + skeleton_name() +
                                " paints both on it, and the later one replaces the other",
                            rules_.rows.line);
        // Added through the reference before another diagnostic can be pushed. The note points
        // into the template and not the skeleton, since the clash is between two of its entries.
        d.notes.push_back(make_diagnostic(Severity::Note, check_.file, check_.lines, entry_line(same->second),
                                          value_column(same->second, 0),
                                          std::string("entry ") + same->second + " is set here"));
        // The row is not recorded again or checked against the layout: that was done for the entry
        // that claimed it first, and the same text would be reported twice.
        continue;
      }
      taken.emplace_back(r, key);
      check_kept_row(key, r, line);
    }
  }

  // What the template draws on a row the skeleton keeps: one error for the
  // text of the row, one for each field.
  void check_kept_row(char key, long r, long line) {
    const long layout_line = r < static_cast<long>(check_.row_lines.size()) ? check_.row_lines[static_cast<size_t>(r)] : 0;
    // No layout line for the row means that the template draws nothing on it.
    if (layout_line == 0) return;
    const std::string why = ", which " + skeleton_name() + " keeps for itself (entry " + std::string(1, key) +
                            "): the program paints over it";
    auto with_note = [&](Diagnostic& d) {
      d.notes.push_back(make_diagnostic(Severity::Note, check_.file, check_.lines, line, value_column(key, 0),
                                        std::string("entry ") + key + " is set here"));
    };
    // 0 means that no literal was found, as columns count from 1. The span runs from the first
    // literal on the row to the last one met, so literals of a row must be stored from left to
    // right. One at column 5 with 4 characters ends at 5 + 4 - 1 = 8; another at 20 with 4
    // stretches the span to 23.
    long first_column = 0, last_column = 0;
    for (int i = 1; i <= state_.literal_count; ++i) {
      const ScreenLiteral& literal = state_.literals[i];
      if (place_number(literal.row_text) != r) continue;
      const long column = place_number(literal.column_text);
      if (first_column == 0) first_column = column;
      last_column = column + static_cast<long>(literal.text.size()) - 1;
    }
    if (first_column > 0) {
      const Text& drawn = template_line(layout_line);
      // The text is cut from the drawn line and not joined from the literals, so the gaps between
      // them appear in the message as they are drawn.
      const std::string text = trim_trailing(drawn.substr(static_cast<size_t>(first_column - 1),
                                                          static_cast<size_t>(last_column - first_column + 1)));
      // The 0 leaves out the usual note on the declaration; with_note adds one on the entry that
      // names the row, which is what the user can change.
      with_note(add(Severity::Error, layout_line, first_column,
                    "the text \"" + shown_text(text) + "\" stands on row " + std::to_string(r) + why, 0));
    }
    for (int i = 1; i <= state_.screen_field_count; ++i) {
      const ScreenField& field = state_.fields[i];
      if (place_number(field.row_text) != r) continue;
      with_note(add(Severity::Error, layout_line, place_number(field.column_text),
                    "field " + std::to_string(i) + " stands on row " + std::to_string(r) + why, 0));
    }
  }

  // Blank text gives 0, which is neither a row nor a column, so a field or literal without a place
  // matches no kept row.
  static long place_number(const Text& text) {
    const size_t start = text.find_first_not_of(' ');
    return start == std::string::npos ? 0 : std::strtol(text.c_str() + start, nullptr, 10);
  }
  static std::string trim_start(const Text& text) {
    const size_t start = text.find_first_not_of(' ');
    return start == kNone ? std::string(text) : std::string(text.substr(start));
  }

  const SkeletonRules& rules_;
  const TemplateCheck& check_;
  const GeneratorState& state_;
  const std::string& skeleton_file_;
  const std::vector<Text>& skeleton_lines_;
  const std::vector<std::string>* reserved_;
  std::vector<Diagnostic> out_;
};

}  // namespace

std::vector<Diagnostic> check_skeleton_rules(const SkeletonRules& rules, const TemplateCheck& check,
                                             const std::string& skeleton_file,
                                             const std::vector<Text>& skeleton_lines,
                                             const std::vector<std::string>* reserved) {
  return RulesChecker(rules, check, skeleton_file, skeleton_lines, reserved).run();
}

// Keeps the order and any repetition of the declarations. The result has the form check_skeleton
// takes for its required keys, where it silences the warning about empty entries.
std::string required_keys(const SkeletonRules& rules) {
  std::string keys;
  for (const SkeletonRules::Required& r : rules.required) keys += r.key;
  return keys;
}

std::vector<Diagnostic> check_drawn_widths(const TemplateCheck& check, const std::string& skeleton_file,
                                           const std::vector<Text>& skeleton_lines) {
  // Finds the first B directive at the top level and adds a note there for each field that takes
  // more columns on the screen than it was drawn with. It needs no declarations and stays empty
  // when the skeleton has no such directive.
  std::vector<Diagnostic> out;
  long directive = 0;
  // A B directive stands at the top level; one inside a block is a block line.
  for (size_t i = 0; i < skeleton_lines.size() && directive == 0; ++i) {
    const SkeletonLine kind = skeleton_line_kind(skeleton_lines[i]);
    if (kind == SkeletonLine::FieldBlankings) {
      // A nonzero number also ends the loop, so the first directive found is the one that carries
      // the notes.
      directive = static_cast<long>(i) + 1;
    } else if (kind == SkeletonLine::BlockToEntryP || kind == SkeletonLine::BlockToEntryY ||
               kind == SkeletonLine::BlockFromDigit) {
      // Any Y line is taken for an end here, whatever entry Y holds.
      for (++i; i + 1 < skeleton_lines.size(); ++i) {
        // The test looks one line ahead of i, so the first line after the block directive is never
        // taken for its end.
        const BlockEnd end = block_end_kind(skeleton_lines[i + 1]);
        if (end == BlockEnd::AtCount || end == BlockEnd::AtDigit || end == BlockEnd::IfEntryY) break;
      }
      // Puts i on the terminator, and the step of the outer loop then moves past it. When no
      // terminator was found i is already beyond the last line, and the outer loop ends.
      ++i;
    } else if (kind == SkeletonLine::XBlock) {
      for (++i; i + 1 < skeleton_lines.size(); ++i) {
        // The same look-ahead as for field blocks: the first line of an X block is stored and
        // cannot end it.
        if (ends_x_block(skeleton_lines[i + 1])) break;
      }
      ++i;
    }
  }
  if (directive == 0) return out;
  const GeneratorState& s = *check.state;
  // The index must be a named field, a drawn field and one with a picture result, hence the three
  // bounds.
  for (int i = 2; i <= s.field_count && i <= s.screen_field_count && i < static_cast<int>(check.pictures.size()); ++i) {
    const PictureCheck& picture = check.pictures[static_cast<size_t>(i)];
    // A picture with an error has no width to rely on. A field drawn 5 columns wide whose picture
    // takes 7 gets a note, and one that takes 5 or fewer does not.
    if (!picture.error.empty() || picture.width <= s.fields[i].length) continue;
    out.push_back(make_diagnostic(Severity::Note, skeleton_file, skeleton_lines, directive, 1,
                                  "this B directive blanks field " + std::to_string(i) + " over its drawn " +
                                      std::to_string(s.fields[i].length) + " columns, not the " +
                                      std::to_string(picture.width) + " it takes on the screen"));
  }
  return out;
}

}  // namespace qm
