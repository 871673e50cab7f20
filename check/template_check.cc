// The template check: what is wrong or doubtful in a template, from the state the template passes fill.
#include "check/template_check.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "check/field_rules.h"
#include "template/entry_keys.h"
#include "template/template_map.h"
#include "template/template_lines.h"
#include "template/template_passes.h"
#include "text/fatal_error.h"
#include "text/line_ends.h"
#include "text/line_file.h"
#include "text/text.h"

namespace qm {

long place_number(const Text& text) {
  if (text.empty()) return 0;
  return static_cast<long>(leading_number(text));
}

// ---------------------------------------------------------------------------
// The pictures a skeleton refuses

namespace {

// Why a program cannot take a value for a picture with the symbol.
std::string refusal_reason(char c, bool text) {
  // The order of the tests decides the text: P gives the same reason for numbers and text, then B,
  // 0 and / are explained for pictures of text, so that the 0 further down is only met in a
  // number.
  if (c == 'P') {
    return "P scales the number, and a typed value cannot show the scaling: draw the digits "
           "that are stored, with V for the decimal point";
  }
  if (text && (c == 'B' || c == '0' || c == '/')) {
    return std::string("in a picture of text the program puts the characters around the ") +
           (c == 'B' ? "blank" : std::string("'") + c + "'") +
           ", so a value written as it is shown is shifted and loses its end: draw the parts as "
           "fields of their own";
  }
  if (c == '0') {
    return "the inserted zero becomes part of the value (12 is kept as 1200), so the value "
           "written out again is not the one that goes in: draw the digits alone";
  }
  // A symbol is held as one character, so C and D are spelled out here as the CR and DB that stand
  // in the picture.
  return "the skeleton refuses the picture symbol " + std::string(c == 'C' ? "CR" : c == 'D' ? "DB" : std::string(1, c));
}

}  // namespace

// Gives at most one error per field, at its first refused symbol. A picture that already has an
// error is passed over, since that was reported with the layout. With in_text_only set, pictures
// of numbers are passed over too. The numbers of the refused fields are appended to *fields, which
// is not cleared first.
std::vector<Diagnostic> check_refused_symbols(const TemplateCheck& check, std::string_view symbols,
                                              bool in_text_only, std::vector<int>* fields) {
  std::vector<Diagnostic> out;
  const GeneratorState& s = *check.state;
  // Fields count from 1. The second bound matters when check_layout did not run, as after a
  // template of line feeds alone: the state may then hold more fields than there are pictures.
  for (int i = 1; i <= s.screen_field_count && i < static_cast<int>(check.pictures.size()); ++i) {
    const PictureCheck& picture = check.pictures[static_cast<size_t>(i)];
    if (!picture.error.empty() || (in_text_only && !picture.text)) continue;
    const auto refused = std::find_if(picture.symbols.begin(), picture.symbols.end(), [symbols](const PictureSymbol& p) {
      return symbols.find(p.c) != std::string_view::npos;
    });
    if (refused == picture.symbols.end()) continue;
    const ScreenField& field = s.fields[i];
    const long row = place_number(field.row_text);
    const long line = row >= 1 && row < static_cast<long>(check.row_lines.size()) ? check.row_lines[static_cast<size_t>(row)] : 0;
    // The field's column is that of its opening at sign, so 1 more is the first character of the
    // picture. For @99P@ drawn at column 10, P has index 2 and the error stands at column 13.
    const long column = place_number(field.column_text) + 1 + static_cast<long>(refused->index);
    out.push_back(make_diagnostic(Severity::Error, check.file, check.lines, line, column,
                                  "picture \"" + std::string(field.picture) + "\" of field " + std::to_string(i) +
                                      " cannot be typed into: " + refusal_reason(refused->c, picture.text)));
    if (fields != nullptr) fields->push_back(i);
  }
  return out;
}

// ---------------------------------------------------------------------------
// Reading the template

namespace {

bool is_entry_key(char c) { return find_entry_key(c) != nullptr; }

// How far the passes came before a failure. It picks the section named in the message for an early
// end, and only a failure among the entries may be passed by emptying its line.
enum class Stage { Layout, FieldList, Entries };

// One run of the four passes over the template's bytes.
struct PassRun {
  // Filled in place by the passes, so after a failure it still holds everything that was read
  // before it.
  std::unique_ptr<GeneratorState> state = std::make_unique<GeneratorState>();
  bool failed = false;
  Stage stage = Stage::Layout;
  Failure kind = Failure::Other;
  std::string message;
  long line = 0;
  long column = 0;
};

// The passes share one input, each reading on from where the one before stopped, so their order is
// fixed. A FatalError ends the run but does not leave this function: it comes back in the PassRun
// together with the state filled so far.
PassRun run_passes(const std::string& data, const std::string& file) {
  PassRun run;
  auto input = InputLineFile::from_text(data, file);
  DroppedLines messages;
  try {
    read_screen_layout(run.state.get(), *input);
    run.stage = Stage::FieldList;
    read_field_list(run.state.get(), *input);
    classify_fields(run.state.get());
    // Moved on only after classify_fields, so that a failure in the classification still counts as
    // one of the field list and is not taken for a bad entry line.
    run.stage = Stage::Entries;
    read_entries(run.state.get(), *input, messages);
  } catch (const FatalError& error) {
    run.failed = true;
    run.kind = error.kind();
    run.message = error.message();
    // An error that carries no place of its own is put at the line the input had reached.
    run.line = error.has_place() ? error.line() : input->line_number();
    run.column = error.column();
  }
  return run;
}

// The lines joined again so that they read back as the same lines. Not
// possible when a line ends with a line feed: the carriage return after it
// would become part of the line.
bool join_lines(const std::vector<Text>& lines, std::string* data) {
  data->clear();
  for (const Text& line : lines) {
    // Returning false makes read_with_passes give up the recovery and keep the state of the failed
    // run; *data is then only partly filled and must not be used.
    if (!line.empty() && line.back() == '\n') return false;
    *data += line;
    *data += kLineEnd;
  }
  return true;
}

// Checks one template, once. The constructor splits the data into lines, run() finds the sections
// and lets the generator's own passes fill the state, and the check functions then compare that
// state with the lines. Findings all go through add() into check_.diagnostics in the order they
// are found and are sorted at the end. The data and the rules are kept by reference and must
// outlive the checker.
class TemplateChecker {
 public:
  TemplateChecker(const std::string& data, const std::string& file, const TemplateRules& rules)
      : data_(data), rules_(rules) {
    check_.file = file;
    // Done in the body, when refused_line_ already has its initial 0, so that what read_lines
    // stores there is kept for report_failure.
    check_.lines = read_lines(data, &refused_line_);
  }

  // The order counts. The passes fill the state that every later check reads, and they may set
  // line_feed_noted_, which check_line_ends and the test below look at. check_field_rules comes
  // after check_layout, which fills the pictures.
  TemplateCheck run() {
    locate_sections(&check_);
    read_with_passes();
    check_line_ends();
    // A file of line feeds alone reads as one line: its sections are not
    // what they seem, and that is all there is to say.
    if (!line_feed_noted_) {
      check_layout();
      check_names();
      check_entries();
      for (Diagnostic& d : check_field_rules(check_)) check_.diagnostics.push_back(std::move(d));
    }
    sort_diagnostics(&check_.diagnostics);
    // Moves the result out, so run() cannot be called a second time on the same checker.
    return std::move(check_);
  }

 private:
  // --- where things stand ---------------------------------------------------

  long row_line(long row) const {
    // Rows count from 1. A row outside the table gives 0, which line_text and the diagnostics
    // accept as no particular line.
    return row >= 1 && row < static_cast<long>(check_.row_lines.size()) ? check_.row_lines[row] : 0;
  }
  // Takes line numbers from 1 and returns a reference, so a number out of range needs an empty
  // text that lives on after the call: hence the static.
  const Text& line_text(long n) const {
    static const Text empty;
    return n >= 1 && n <= static_cast<long>(check_.lines.size()) ? check_.lines[n - 1] : empty;
  }

  // The reference points into the vector and is good only until the next add(). Callers attach
  // their notes or fix at once and then let go of it.
  Diagnostic& add(Severity severity, long line, long column, std::string message) {
    check_.diagnostics.push_back(
        make_diagnostic(severity, check_.file, check_.lines, line, column, std::move(message)));
    return check_.diagnostics.back();
  }
  // Only builds the note and stores nothing; the caller puts it into the notes of the diagnostic
  // it belongs to.
  Diagnostic note(long line, long column, std::string message) const {
    return make_diagnostic(Severity::Note, check_.file, check_.lines, line, column, std::move(message));
  }

  // --- the passes, with recovery ---------------------------------------------

  void read_with_passes() {
    // Attempts count from 0, so the passes run at most 51 times. The bound keeps a template with a
    // mistake on every line from being read over and over.
    constexpr int kMaxRecoveries = 50;
    // Patches go into this copy. check_.lines stays as the user wrote it, so that diagnostics
    // quote the real line and not the patched one.
    std::vector<Text> patched = check_.lines;
    std::string data = data_;
    for (int attempt = 0;; ++attempt) {
      PassRun run = run_passes(data, check_.file);
      // Each run starts again from the first line with a fresh state, and the latest one replaces
      // the one before, even when it failed. The later checks thus see as much of the template as
      // could be read.
      check_.state = std::move(run.state);
      if (!run.failed) {
        // Also set when earlier runs failed and were patched: it means that the passes reached the
        // end, not that the template has no errors.
        check_.complete = true;
        return;
      }
      // Called before the limit is tested, so the failure of the last permitted run is reported as
      // well.
      const bool recovered = report_failure(run, &patched);
      std::string joined;
      if (!recovered || attempt == kMaxRecoveries || !join_lines(patched, &joined)) return;
      data = std::move(joined);
    }
  }

  // Reports a failure of the passes; true when the line was patched so that
  // the passes can run again past it.
  bool report_failure(const PassRun& run, std::vector<Text>* patched) {
    const std::string stops = " (Quellmark stops here with \"" + run.message + "\")";
    const long n = run.line;
    switch (run.kind) {
      case Failure::InputPastEnd:
        report_early_end(run.stage);
        return false;
      case Failure::LineTooLong:
        // Fatal only if read_lines refused the same line. Otherwise the break leaves the switch,
        // and the failure is handled like any other further down.
        if (n != refused_line_) break;
        add(Severity::Error, n, 0,
            "a line longer than " + std::to_string(kMaxTextLength) + " characters" + stops);
        return false;
      case Failure::FieldWithoutClosingAt: {
        add(Severity::Error, n, run.column,
            "a field without its closing at sign on its line (Quellmark stops here)");
        if (n < 1 || n > static_cast<long>(patched->size())) return false;
        // Closed at the end of the line, to read on.
        Text& line = (*patched)[n - 1];
        // The rest of the line becomes the picture: "NAME @X(5)" followed by blanks is read on as
        // "NAME @X(5)@". Blanks go first so that they do not end up in the picture.
        line = trim_trailing(line) + "@";
        // Remembered for check_layout, which keeps quiet about a wrong picture at this place: the
        // closing sign was put in by the check, so the picture may hold drawn text that was never
        // meant for it.
        unclosed_.insert({n, run.column});
        return true;
      }
      case Failure::TooManyFields:
        // The number named is the first field that no longer fits. There is no line to patch for a
        // full table, so this and the cases below end the reading.
        add(Severity::Error, n, run.column,
            "field " + std::to_string(kFieldCapacity + 1) + ": the screen holds at most " +
                std::to_string(kFieldCapacity) + " fields" + stops);
        return false;
      case Failure::TooManyScreenLiterals:
        add(Severity::Error, n, run.column,
            "literal " + std::to_string(kLiteralCapacity + 1) + ": the screen holds at most " +
                std::to_string(kLiteralCapacity) + " literals (pieces of text of up to " +
                std::to_string(kLiteralMaxLength) + " characters)" + stops);
        return false;
      case Failure::TooManyFieldNames:
        add(Severity::Error, n, 1,
            "more than " + std::to_string(kFieldCapacity) +
                " N lines: the field list holds at most " +
                std::to_string(kFieldCapacity) + " names" + stops);
        return false;
      case Failure::TooManySecondNames:
        add(Severity::Error, n, 1,
            "more than " + std::to_string(kSecondNameCapacity) +
                " X lines: the field list holds at most " + std::to_string(kSecondNameCapacity) +
                " second names" + stops);
        return false;
      default:
        break;
    }
    // What is left among the entries is taken as a value that cannot be read as a number. The
    // entry is parsed from the original line, which the patch below does not touch.
    if (run.stage == Stage::Entries && n >= 1 && n <= static_cast<long>(patched->size())) {
      const std::optional<EntryLine> entry = read_entry_line(line_text(n));
      const size_t colon = entry ? entry->colon : std::string::npos;
      // The colon is a 0-based index and columns count from 1, so the value starts at colon + 2:
      // in "P:abc" the colon is at 1 and the error stands at column 3.
      add(Severity::Error, n, colon == std::string::npos ? 1 : static_cast<long>(colon) + 2,
          "the value of " + std::string(1, entry ? entry->key : '\0') +
              " is no number Quellmark can read" + stops);
      (*patched)[n - 1].clear();  // read on as if the line were empty
      // Keeps check_number_entry from judging the value that the emptied line leaves behind, which
      // would be a second finding for the same mistake.
      unreadable_entries_.insert(n);
      return true;
    }
    // A failure with no known way past it: reported for the line as a whole, and the passes are
    // not run again.
    add(Severity::Error, n, 0, run.message + stops);
    return false;
  }

  // The missing $ has no place of its own, so the error stands at the last line. If the lines hold
  // a lone line feed, that is the likely cause: a note says so, and line_feed_noted_ makes run()
  // leave out the checks of the layout, the names and the entries.
  void report_early_end(Stage stage) {
    const long last = static_cast<long>(check_.lines.size());
    const char* section = stage == Stage::Layout ? "the screen layout" : "the field list";
    Diagnostic& d = add(Severity::Error, last, 0,
                        std::string("the template ends before the \"$\" line that ends ") + section +
                            " (Quellmark stops with \"Input past end of file\")");
    if (lone_line_feed_line() > 0) {
      line_feed_noted_ = true;
      d.notes.push_back(note(0, 0, kLoneLineFeedNote));
    }
  }

  // The first line that holds a line feed not preceded by a carriage return.
  long lone_line_feed_line() const {
    // The lines were split at the real line ends, so any line feed still inside one is a lone one.
    for (size_t i = 0; i < check_.lines.size(); ++i) {
      if (check_.lines[i].find('\n') != std::string::npos) return static_cast<long>(i) + 1;
    }
    return 0;
  }

  // Reports only the first lone line feed, and none when report_early_end has already explained
  // it.
  void check_line_ends() {
    const long n = lone_line_feed_line();
    if (n > 0 && !line_feed_noted_) {
      const long column = static_cast<long>(check_.lines[n - 1].find('\n')) + 1;
      add(Severity::Warning, n, column,
          "a line feed without a carriage return: Quellmark keeps it in the line instead of "
          "ending the line there");
    }
    // The search starts at the Ctrl-Z itself, which is in the set of skipped bytes. A file that
    // closes with Ctrl-Z and a line end gives no warning; one with a letter after it does.
    const size_t ctrl_z = data_.find(kCtrlZ);
    if (ctrl_z != std::string::npos &&
        data_.find_first_not_of(" \t\r\n\x1a", ctrl_z) != std::string::npos) {
      add(Severity::Warning, static_cast<long>(check_.lines.size()), 0,
          "a Ctrl-Z byte ends the file here: Quellmark never reads what follows it");
    }
  }

  // --- the screen layout -------------------------------------------------------

  struct Item {
    // Both columns belong to the item: a text of 5 characters at column 10 runs from 10 to 14. The
    // number is an index into the literals or the fields of the state, as the field flag says.
    long row, first, last;  // columns
    bool field;
    int number;
  };

  // Goes through the literals and then the fields, checking each one alone and collecting its
  // columns. Overlaps and cuts need the whole layout, so they are reported after both loops.
  void check_layout() {
    const GeneratorState& s = *check_.state;
    std::vector<Item> items;
    for (int i = 1; i <= s.literal_count; ++i) {
      const ScreenLiteral& literal = s.literals[i];
      const long row = place_number(literal.row_text);
      const long column = place_number(literal.column_text);
      const long line = row_line(row);
      const long last = column + static_cast<long>(literal.text.size()) - 1;
      items.push_back(Item{row, column, last, false, i});
      const std::string what = "the text \"" + shown_text(literal.text) + "\"";
      check_screen_place(line, row, column, last, what);
      check_literal_bytes(line, column, literal.text);
      check_cut(line, column, literal.text);
    }
    for (int i = 1; i <= s.screen_field_count; ++i) {
      const ScreenField& field = s.fields[i];
      const long row = place_number(field.row_text);
      const long column = place_number(field.column_text);
      const long line = row_line(row);
      PictureCheck picture = check_picture(field.picture, rules_.pictures);
      const bool recovered = unclosed_.count({line, column}) > 0;
      // The picture of a field closed by the check is not reported, as the missing at sign was
      // already named as the mistake.
      if (!picture.error.empty() && !recovered) {
        add(Severity::Error, line, column + 1 + static_cast<long>(picture.error_index),
            "picture \"" + shown_text(field.picture) + "\" of field " + std::to_string(i) + ": " +
                picture.error);
      }
      // A picture in error may have no width. Counting at least one column keeps last from falling
      // before first in the overlap check.
      const long width = std::max(picture.width, 1);
      items.push_back(Item{row, column, column + width - 1, true, i});
      check_screen_place(line, row, column, column + width - 1, "field " + std::to_string(i));
      // The width and symbols of a wrong picture cannot be relied on, so the two checks built on
      // them are left out.
      if (picture.error.empty()) {
        check_drawn_width(line, column, i, field, picture);
        note_inserted_symbols(line, column, i, picture);
      }
      // Only when the passes came to the end: otherwise N lines further down may simply not have
      // been read yet.
      if (i > s.field_count && check_.complete) {
        add(Severity::Error, line, column,
            "field " + std::to_string(i) + " has no name: the field list has " +
                std::to_string(s.field_count) + " N line" + (s.field_count == 1 ? "" : "s") +
                ", so the generated program leaves this field out");
      }
      // Every field adds its picture, a wrong one too, so that the places in the vector keep step
      // with the field numbers. It comes last because the picture is moved away.
      check_.pictures.push_back(std::move(picture));
    }
    check_overlaps(std::move(items));
    report_cuts();
  }

  // A field shown wider than its drawing: written out, the drawing shows its
  // width, as long as the skeleton holds a picture that long; otherwise the
  // columns after it are to be left free (an overlap is an error of its own).
  void check_drawn_width(long line, long column, int i, const ScreenField& field, const PictureCheck& picture) {
    // Take a picture of 5 characters shown 20 wide, whose written-out form has 20. With a
    // picture_length of 30 the field gets a warning and a fix. With 15 it cannot be written out,
    // and a note asks for 15 free columns after it instead. A picture_length of 0 sets no limit.
    if (picture.width <= field.length) return;
    const std::string written = written_out_picture(picture);
    const std::string what = "field " + std::to_string(i) + " is " + std::to_string(picture.width) +
                             " characters wide on the screen but its picture has " +
                             std::to_string(field.length) + " characters";
    if (rules_.picture_length > 0 && static_cast<long>(written.size()) > rules_.picture_length) {
      add(Severity::Note, line, column,
          what + ": keep the " + std::to_string(picture.width - field.length) +
              " columns after the drawing free (written out, the picture would be longer than the " +
              std::to_string(rules_.picture_length) + " characters the skeleton holds)");
      return;
    }
    Diagnostic& d = add(Severity::Warning, line, column,
                        what + ": write it out (" + written + ") so that the drawing shows the field's width");
    // Starts one column after the opening at sign and replaces the whole picture; the at signs
    // stay.
    d.fix = Fix{line, column + 1, static_cast<long>(field.picture.size()), written};
  }

  // Characters the program puts into the value itself: a note on how to type
  // the field, at the first of them.
  void note_inserted_symbols(long line, long column, int i, const PictureCheck& picture) {
    const PictureRules& r = rules_.pictures;
    // A symbol that the skeleton refuses, everywhere or in text, gets no advice on typing, since a
    // field with it cannot be typed into at all.
    const auto noted = [&r, &picture](char c) {
      return r.inserted.find(c) != std::string::npos && r.refused.find(c) == std::string::npos &&
             !(picture.text && r.refused_in_text.find(c) != std::string::npos);
    };
    const auto first = std::find_if(picture.symbols.begin(), picture.symbols.end(),
                                    [&noted](const PictureSymbol& p) { return noted(p.c); });
    if (first == picture.symbols.end()) return;
    std::string symbols;
    for (const PictureSymbol& p : picture.symbols) {
      if (!noted(p.c)) continue;
      const std::string name = p.c == 'B' ? "blank" : std::string("'") + p.c + "'";
      // Each symbol is named once, however often it stands in the picture: 99/99/9999 gives '/'
      // alone. The " and " put between two names is also what the message below looks for to
      // choose between "it" and "them".
      if (symbols.find(name) == std::string::npos) symbols += (symbols.empty() ? "" : " and ") + name;
    }
    const std::string message =
        "field " + std::to_string(i) + " is typed without its " + symbols + ": the program puts " +
        (symbols.find(" and ") == std::string::npos ? "it" : "them") + " in (" +
        (picture.text ? "the characters" : "the digits") + " alone, " + typed_example(picture) + ")";
    // Typed with the character, a number is refused; a text is shifted.
    if (picture.text) {
      add(Severity::Warning, line, column + 1 + static_cast<long>(first->index),
          message + "; typed as it is shown, the text is shifted and loses its end");
    } else {
      add(Severity::Note, line, column + 1 + static_cast<long>(first->index), message);
    }
  }

  // What is typed into the picture and what it shows, for the note.
  static std::string typed_example(const PictureCheck& picture) {
    // Builds both texts side by side: characters the user types go into both, inserted ones only
    // into shown. 99/99/9999 gives "12345678 shows 12/34/5678".
    std::string typed, shown;
    char next_digit = '1';
    char next_letter = 'A';
    for (const PictureSymbol& s : picture.symbols) {
      // Stops once 24 characters are shown, so that a long picture does not fill the message; the
      // example then covers only its beginning.
      for (long k = 0; k < s.count && shown.size() < 24; ++k) {
        switch (s.c) {
          case '9': case 'Z': case '*':
            typed += next_digit;
            shown += next_digit;
            // Digits run from 1 to 9, then 0, then 1 again, so that neighbours differ and a shift
            // can be seen.
            next_digit = next_digit == '9' ? '0' : static_cast<char>(next_digit + 1);
            break;
          case 'X': case 'A':
            typed += next_letter;
            shown += next_letter;
            next_letter = next_letter == 'Z' ? 'A' : static_cast<char>(next_letter + 1);
            break;
          case 'B': shown += ' '; break;
          // CR and DB take two columns and stay blank for a number that is not negative, like the
          // one in the example. At the end of the picture these blanks are trimmed off again.
          case 'C': shown += "  "; break;
          case 'D': shown += "  "; break;
          // The sign, the implied decimal point and the scaling take no column of their own, so
          // nothing is shown for them.
          case 'S': case 'V': case 'P': break;
          default: shown += s.c; break;
        }
      }
    }
    return typed + " shows " + trim_trailing(shown);
  }

  // Gives one error at most: a row below the screen is named first, and the columns are then not
  // looked at. An item that runs over the right edge is marked at its first column outside, so one
  // from 78 to 82 is marked at 81, and one starting at 90 at 90.
  void check_screen_place(long line, long row, long first, long last, const std::string& what) {
    if (row > kScreenRows) {
      add(Severity::Error, line, first,
          what + " stands on row " + std::to_string(row) + ", below the 25 rows of the screen");
    } else if (last > kScreenColumns) {
      add(Severity::Error, line, std::max(first, static_cast<long>(kScreenColumns) + 1),
          what + " runs to column " + std::to_string(last) + ", past the 80 columns of the screen");
    }
  }

  // Bytes that the screen does not show as the template shows them.
  void check_literal_bytes(long line, long column, const Text& text) {
    // Stops at the first finding, so a text full of tabs or accented letters gives one message and
    // not one for each byte.
    for (size_t k = 0; k < text.size(); ++k) {
      // Where char is signed, bytes from 128 up would be negative and pass for control characters
      // in the test for c < 32.
      const unsigned char c = static_cast<unsigned char>(text[k]);
      const long at = column + static_cast<long>(k);
      if (c == '"') {
        add(Severity::Error, line, at,
            "a double quotation mark in the drawn text ends the DISPLAY statement's literal early");
        return;
      }
      if (c == '\n' || c == '\r') continue;  // told apart with the line ends
      if (c < 32 || c == 127) {
        add(Severity::Warning, line, at,
            c == '\t' ? "a tab counts as one column and goes to the screen as it is; use blanks"
                      : "a control character in the drawn text goes to the screen as it is");
        return;
      }
      // Looks for a UTF-8 lead byte with a continuation byte (80 to BF hexadecimal) after it. An é
      // is stored as C3 A9 and counts as two columns. A run of C4 bytes, as a one-byte character
      // set may use, does not match, because C4 is no continuation byte.
      if (c >= 0xC2 && c <= 0xF4 && k + 1 < text.size() &&
          (static_cast<unsigned char>(text[k + 1]) & 0xC0) == 0x80) {
        add(Severity::Warning, line, at,
            "a character of more than one byte (UTF-8?): Quellmark counts each byte as a "
            "column, so what follows it moves to the right on the screen");
        return;
      }
    }
  }

  // A literal of 25 characters after which the same text goes on: the text
  // is painted by two DISPLAY statements.
  void check_cut(long line, long column, const Text& text) {
    // Only a piece of exactly the greatest length can have been cut; a shorter one ended by
    // itself.
    if (text.size() != static_cast<size_t>(kLiteralMaxLength)) return;
    const Text& source = line_text(line);
    // The 0-based index of the character after the piece. A piece at column 10 gives 9 + 25 = 34,
    // kept below as column 35.
    const size_t next = static_cast<size_t>(column - 1) + text.size();
    const size_t more = source.find_first_not_of(' ', next);
    // Nothing but blanks to the end of the line, or a field as the next thing, means that the text
    // was complete.
    if (more == std::string::npos || source[more] == '@') return;
    cuts_[line].push_back(static_cast<long>(next) + 1);
  }

  // One note for all the cuts, at the first. Cuts on one line are listed
  // in it; cuts on several lines are counted, each further place a note of
  // its own that only --verbose shows.
  void report_cuts() {
    if (cuts_.size() > 1) {
      size_t count = 0;
      for (const auto& entry : cuts_) count += entry.second.size();
      // The map is sorted by line, so its first element is the topmost cut of the layout.
      const auto& [first_line, first_columns] = *cuts_.begin();
      Diagnostic& d = add(Severity::Note, first_line, first_columns.front(),
                          "the text is cut after 25 characters in " + std::to_string(count) +
                              " places on " + std::to_string(cuts_.size()) +
                              " lines, the first here; each piece is a literal of its own");
      d.verbose_notes = true;
      bool first = true;
      for (const auto& [line, columns] : cuts_) {
        for (long column : columns) {
          // The first cut is where the diagnostic itself stands, so only the others get a note.
          if (!first) d.notes.push_back(note(line, column, "the text is also cut here"));
          first = false;
        }
      }
      return;
    }
    // At most one line is left here. Cuts at 26, 51 and 76 are listed as "at columns 26, 51 and
    // 76"; a single one is not spelled out, since the note already stands at its column.
    for (const auto& [line, columns] : cuts_) {
      std::string message = "the text is cut after 25 characters";
      if (columns.size() > 1) {
        message += " at columns";
        for (size_t k = 0; k < columns.size(); ++k) {
          message += (k == 0 ? " " : k + 1 == columns.size() ? " and " : ", ") + std::to_string(columns[k]);
        }
      }
      message += columns.size() > 1 ? "; each piece is a literal of its own"
                                    : "; what follows is a literal of its own";
      add(Severity::Note, line, columns.front(), std::move(message));
    }
  }

  // Takes the items by value because it sorts them. The order by row and first column is what the
  // early ends of the inner loop rest on.
  void check_overlaps(std::vector<Item> items) {
    std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
      return a.row != b.row ? a.row < b.row : a.first < b.first;
    });
    const GeneratorState& s = *check_.state;
    auto describe = [&s](const Item& item) {
      const std::string columns =
          " (columns " + std::to_string(item.first) + " to " + std::to_string(item.last) + ")";
      return item.field ? "field " + std::to_string(item.number) + columns
                        : "the text \"" + shown_text(s.literals[item.number].text) + "\"" + columns;
    };
    for (size_t a = 0; a < items.size(); ++a) {
      for (size_t b = a + 1; b < items.size() && items[b].row == items[a].row; ++b) {
        // Everything after this item on the row starts at least as far right, so none of it can
        // touch item a either. Columns are inclusive: 10 to 14 and 15 to 20 do not overlap, 10 to
        // 14 and 14 to 20 do.
        if (items[b].first > items[a].last) break;
        const long line = row_line(items[b].row);
        add(Severity::Error, line, items[b].first,
            describe(items[b]) + " overlaps " + describe(items[a]) + " on the screen");
      }
    }
  }

  // --- the field list --------------------------------------------------------

  // Lines that look meant for a section's structure but are ordinary there.
  void check_stray_lines() {
    const long last = check_.list_end > 0 ? check_.list_end : static_cast<long>(check_.lines.size());
    for (long n = 1; n < last; ++n) {
      const Text& line = line_text(n);
      const size_t first = line.find_first_not_of(' ');
      if (first == std::string::npos) continue;
      const bool in_list = check_.layout_end > 0 && n > check_.layout_end;
      const char c = line[first];
      // Only a $ that stands alone between blanks is doubted; a $ followed by other text is
      // ordinary drawing.
      if (first > 0 && c == '$' && line.find_first_not_of(' ', first + 1) == std::string::npos) {
        add(Severity::Warning, n, static_cast<long>(first) + 1,
            std::string("a $ after blanks does not end the ") +
                (in_list ? "field list" : "screen layout") + ": only a $ at the start of the line does");
      } else if (in_list && ((first > 0 && (c == 'N' || c == 'X')) ||
                             (first == 0 && (c == 'n' || c == 'x')))) {
        add(Severity::Warning, n, static_cast<long>(first) + 1,
            std::string("this line is ignored: only lines that begin with a capital N or X count "
                        "in the field list"));
      }
    }
  }

  // Compares each N line with the drawn fields, the rules for COBOL words and the names before it.
  // One name can get two errors: having no drawn field does not end its checks.
  void check_names() {
    check_stray_lines();
    const GeneratorState& s = *check_.state;
    // COBOL does not tell capitals from small letters, so names are compared in capitals. Only the
    // first field with a name is kept, and a third use points back to the first one, not the
    // second.
    std::vector<std::pair<std::string, int>> seen;  // upper-case name, field
    for (int i = 1; i <= s.field_count && i < static_cast<int>(check_.name_lines.size()); ++i) {
      const long line = check_.name_lines[static_cast<size_t>(i)];
      const Text& name = s.fields[i].name;
      if (i > s.screen_field_count) {
        add(Severity::Error, line, 1,
            "N line for field " + std::to_string(i) + ", but the screen layout draws " +
                std::to_string(s.screen_field_count) + " field" +
                (s.screen_field_count == 1 ? "" : "s"));
      }
      const WordCheck word = check_cobol_word(name, rules_.reserved);
      if (!word.error.empty()) {
        // Adding the field number makes a word that is no longer reserved in the usual case: DATE
        // as field 3 becomes DATE-3. It is offered as a fix only for reserved words; for other
        // errors the message stands alone.
        const std::string other = upper_case(trimmed_name(name)) + "-" + std::to_string(i);
        Diagnostic& d = add(Severity::Error, line, 2 + static_cast<long>(word.error_index),
                            "name of field " + std::to_string(i) + ": " + word.error +
                                (word.reserved ? " (choose another name, for instance " + other + ")" : ""));
        if (word.reserved) d.fix = Fix{line, 2, static_cast<long>(trimmed_name(name).size()), other};
        // A name in error is not put among the seen ones, so a repeated bad name gives its own
        // error each time and no complaint about a duplicate.
        continue;
      }
      const std::string upper = upper_case(trimmed_name(name));
      const auto earlier = std::find_if(seen.begin(), seen.end(),
                                        [&upper](const auto& e) { return e.first == upper; });
      if (earlier != seen.end()) {
        Diagnostic& d = add(Severity::Error, line, 2,
                            "field " + std::to_string(i) + " has the name " + name +
                                " of field " + std::to_string(earlier->second));
        d.notes.push_back(note(check_.name_lines[static_cast<size_t>(earlier->second)], 2,
                               "field " + std::to_string(earlier->second) + " is named here"));
      } else {
        seen.emplace_back(upper, i);
      }
    }
    check_second_names();
  }

  void check_second_names() {
    const GeneratorState& s = *check_.state;
    const int names = s.field_count;
    const int seconds = s.second_name_count;
    // No second names at all, or one for each field, are both in order.
    if (seconds == 0 || seconds == names) return;
    if (seconds > names) {
      // Each X line too many gets its own warning, at its own place.
      for (int k = names + 1; k <= seconds && k < static_cast<int>(check_.second_name_lines.size()); ++k) {
        add(Severity::Warning, check_.second_name_lines[static_cast<size_t>(k)], 1,
            "X line " + std::to_string(k) + " has no field: the field list names " +
                std::to_string(names) + " field" + (names == 1 ? "" : "s"));
      }
      return;
    }
    // Fewer second names can be meant (help texts for the first fields only).
    const int first = seconds + 1;
    // For 2 X lines and 5 names, first is 3 and the note, at the third N line, says that fields 3
    // to 5 get no second name. The test guards the lookup, as the table of name lines may be
    // shorter than the count in the state.
    if (first >= static_cast<int>(check_.name_lines.size())) return;
    add(Severity::Note, check_.name_lines[static_cast<size_t>(first)], 1,
        std::to_string(seconds) + " X line" + (seconds == 1 ? "" : "s") + " for " +
            std::to_string(names) + " fields: field" +
            (first == names ? " " + std::to_string(first) + " gets"
                            : "s " + std::to_string(first) + " to " + std::to_string(names) + " get") +
            " no second name");
  }

  // --- the entries -------------------------------------------------------------

  void check_entries() {
    // Without an end of the field list there is no line from which entries could start.
    if (check_.list_end == 0) return;
    // Indexed by the key as an unsigned byte, with 0 for a key not met yet.
    std::array<long, 256> first_line{};
    for (long n = check_.list_end + 1; n <= static_cast<long>(check_.lines.size()); ++n) {
      const Text& line = line_text(n);
      const std::optional<EntryLine> read = read_entry_line(line);
      if (!read) continue;
      const char key = read->key;
      const size_t colon = read->colon;
      const bool entry = is_entry_key(key);
      if (read->without_value) {
        if (entry) {
          add(Severity::Error, n, static_cast<long>(colon) + 1,
              std::string("entry ") + key + " has no value: Quellmark reports \"Must be supplied "
              "in template file\" and leaves it empty");
        } else {
          add(Severity::Warning, n, static_cast<long>(colon) + 1,
              "the line ends with its first colon: Quellmark reports it as an entry without a "
              "value (\"Must be supplied in template file\")");
        }
      }
      if (entry) {
        check_entry_shape(n, *read);
        unsigned char k = static_cast<unsigned char>(key);
        if (first_line[k] != 0) {
          Diagnostic& d = add(Severity::Warning, n, 1,
                              std::string("entry ") + key + " is set again: this line's value replaces the earlier one");
          d.notes.push_back(note(first_line[k], 1, std::string("entry ") + key + " was set here"));
        }
        first_line[k] = n;
      } else if (key != ';' && colon != std::string::npos && !read->without_value) {
        std::string message = "'" + shown_text(line.substr(0, 1)) +
                              "' is not an entry key, so this line sets nothing (the keys are "
                              "A R C S F P 1 2 Y 3 4 5, at the very start of the line)";
        add(Severity::Warning, n, 1, std::move(message));
      }
    }
    check_number_entry('P');
    check_number_entry('Y');
  }

  // Such lines do set an entry, perhaps by accident, so they are warnings: "Price: 12" has its
  // colon at index 5 and sets entry P.
  void check_entry_shape(long n, const EntryLine& entry) {
    const char key = entry.key;
    const size_t colon = entry.colon;
    if (colon == std::string::npos) {
      add(Severity::Warning, n, 1,
          std::string("the line holds no colon: it sets entry ") + key + " to the whole line");
    } else if (colon != 1) {
      add(Severity::Warning, n, 2,
          std::string("only the first character is the key: this line sets entry ") + key +
              " to what follows its first colon");
    }
  }

  // P and Y count fields: a whole number from 0 to the number of fields.
  void check_number_entry(char key) {
    const long n = check_.entry_lines[static_cast<unsigned char>(key)];
    // The count of fields is final only after a complete reading, and a line that was emptied to
    // read on has had its error already.
    if (n == 0 || !check_.complete || unreadable_entries_.count(n) > 0) return;
    const std::optional<EntryLine> entry = read_entry_line(line_text(n));
    if (!entry) return;
    const size_t colon = entry->colon;
    const Text& value = entry->value;
    if (value.empty()) return;  // reported as an entry without a value
    const size_t start = value.find_first_not_of(' ');
    if (start == std::string::npos) return;  // blanks alone: 0, as meant
    // Adds up the characters through the colon, the blanks before the value, and 1 because columns
    // count from 1. "P:  7" gives 2 + 2 + 1 = 5.
    const long column = (colon == std::string::npos ? 0 : static_cast<long>(colon) + 1) +
                        static_cast<long>(start) + 1;
    if (key == 'Y' && value == "N") return;
    if (key == 'Y' && value.substr(start) == "N") {
      add(Severity::Warning, n, column,
          "entry Y is an N after blanks, which Quellmark reads as 0: only an N alone means all "
          "the fields");
      return;
    }
    double number = 0;
    try {
      // The passes have already turned P into a number, so their result is used. Y is still text
      // at this point, and reading it can throw, which is why only the message for Y appears
      // below.
      number = key == 'P' ? static_cast<double>(check_.state->entries.entry_P) : leading_number(value);
    } catch (const FatalError& error) {
      add(Severity::Error, n, column,
          "entry Y is no number: Quellmark stops with \"" + std::string(error.message()) +
              "\" where the skeleton reads it");
      return;
    }
    const std::string what = std::string("entry ") + key;
    const int fields = check_.state->field_count;
    const Text plain = value.substr(start);
    // The tests run from worst to mildest and only the first that holds is reported: -1.5 is named
    // as not whole, not as negative as well.
    if (number != std::floor(number)) {
      add(Severity::Error, n, column, what + " is " + trim_start(number_text(number)) + ", not a whole number of fields");
    } else if (number < 0) {
      add(Severity::Error, n, column, what + " is " + trim_start(number_text(number)) + ": a count of fields cannot be negative");
    } else if (number > fields) {
      add(Severity::Error, n, column,
          what + " is " + trim_start(number_text(number)) + ", but the template names only " +
              std::to_string(fields) + " field" + (fields == 1 ? "" : "s"));
    } else if (plain.find_first_not_of("0123456789") != std::string::npos) {
      add(Severity::Warning, n, column,
          "Quellmark reads the value \"" + shown_text(plain) + "\" as " + what + " = " +
              trim_start(number_text(number)) +
              (key == 'Y' ? " (Y may also be N, for all the fields)" : ""));
    }
  }

  // Takes the leading blanks off the texts from number_text so that they fit into a sentence. A
  // text of blanks alone comes back unchanged.
  static std::string trim_start(const Text& text) {
    const size_t start = text.find_first_not_of(' ');
    return start == std::string::npos ? text : text.substr(start);
  }

  const std::string& data_;
  const TemplateRules& rules_;
  TemplateCheck check_;
  // Set once by read_lines; report_failure compares it with the line on which the passes failed.
  long refused_line_ = 0;
  std::set<std::pair<long, long>> unclosed_;  // (line, column) of fields closed by the check
  std::set<long> unreadable_entries_;          // entry lines read as empty by the check
  bool line_feed_noted_ = false;
  std::map<long, std::vector<long>> cuts_;  // layout line: columns where a literal was cut
};

}  // namespace

// The checker lives only for this call, so the references it keeps to data and rules stay valid
// throughout.
TemplateCheck check_template(const std::string& data, const std::string& file, const TemplateRules& rules) {
  return TemplateChecker(data, file, rules).run();
}

}  // namespace qm
