// Template diagnostics and the screen preview, computed from the state the template passes fill.
#include "check/template_check.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <utility>

#include "template/entry_keys.h"
#include "template/template_passes.h"
#include "text/cp437.h"
#include "text/fatal_error.h"
#include "text/line_file.h"
#include "text/text.h"

namespace qm {

// ---------------------------------------------------------------------------
// Lines and diagnostics

std::vector<Text> read_lines(const std::string& data, long* refused) {
  std::vector<Text> lines;
  auto file = InputLineFile::from_text(data);
  try {
    while (!file->at_end()) lines.push_back(file->read_line());
  } catch (const FatalError&) {
    if (refused != nullptr) *refused = static_cast<long>(lines.size()) + 1;
  }
  return lines;
}

Diagnostic make_diagnostic(Severity severity, const std::string& file,
                           const std::vector<Text>& lines, long line, long column,
                           std::string message) {
  Diagnostic d;
  d.severity = severity;
  d.file = file;
  d.line = line;
  d.column = column;
  d.message = std::move(message);
  if (line >= 1 && line <= static_cast<long>(lines.size())) d.source = lines[line - 1];
  return d;
}

namespace {

const char* severity_word(Severity severity) {
  switch (severity) {
    case Severity::Error: return "error";
    case Severity::Warning: return "warning";
    default: return "note";
  }
}

const char* severity_colour(Severity severity) {
  switch (severity) {
    case Severity::Error: return "\033[1;31m";
    case Severity::Warning: return "\033[1;33m";
    default: return "\033[1m";
  }
}

// One byte of a template or skeleton as one column of the terminal: ASCII
// as it is, a tab as a blank (so that the caret keeps its column), any other
// byte as its code page 437 glyph.
void append_shown_byte(std::string& out, unsigned char code) {
  if (code >= 32 && code < 127) {
    out.push_back(static_cast<char>(code));
  } else if (code == '\t') {
    out.push_back(' ');
  } else {
    append_utf8(out, cp437_to_unicode(code));
  }
}

std::string shown_text(std::string_view text) {
  std::string out;
  for (char c : text) append_shown_byte(out, static_cast<unsigned char>(c));
  return out;
}

void append_diagnostic(std::string& out, const Diagnostic& d, bool colour, bool verbose) {
  const char* bold = colour ? "\033[1m" : "";
  const char* reset = colour ? "\033[0m" : "";
  std::string place = d.file;
  if (d.line > 0) place += ":" + std::to_string(d.line);
  if (d.line > 0 && d.column > 0) place += ":" + std::to_string(d.column);
  out += bold + place + ":" + reset + " ";
  out += (colour ? severity_colour(d.severity) : "") + std::string(severity_word(d.severity)) +
         ":" + reset + " ";
  out += bold + d.message + reset + "\n";
  if (d.line > 0) {
    // A long line is shown around its column, so that the caret stays on
    // the screen.
    constexpr size_t kShownWidth = 120;
    constexpr size_t kShownBefore = 60;
    std::string_view source = d.source;
    size_t caret = d.column > 0 ? static_cast<size_t>(d.column - 1) : 0;
    std::string before, after;
    if (source.size() > kShownWidth) {
      const size_t start = caret > kShownBefore ? caret - kShownBefore : 0;
      if (start > 0) before = "...";
      if (start + kShownWidth < source.size()) after = "...";
      source = source.substr(start, kShownWidth);
      caret = caret - start + before.size();
    }
    const std::string number = std::to_string(d.line);
    out += " " + number + " | " + before + shown_text(source) + after + "\n";
    if (d.column > 0) {
      out += " " + std::string(number.size(), ' ') + " | ";
      out += std::string(caret, ' ');
      out += (colour ? severity_colour(d.severity) : "") + std::string("^") + reset + "\n";
    }
  }
  if (verbose || !d.verbose_notes) {
    for (const Diagnostic& note : d.notes) append_diagnostic(out, note, colour, verbose);
  }
}

}  // namespace

std::string format_diagnostic(const Diagnostic& diagnostic, bool colour) {
  return format_diagnostic(diagnostic, colour, true);
}

std::string format_diagnostic(const Diagnostic& diagnostic, bool colour, bool verbose) {
  std::string out;
  append_diagnostic(out, diagnostic, colour, verbose);
  return out;
}

void sort_diagnostics(std::vector<Diagnostic>* diagnostics) {
  std::stable_sort(diagnostics->begin(), diagnostics->end(),
                   [](const Diagnostic& a, const Diagnostic& b) {
                     if (a.line != b.line) return a.line < b.line;
                     return a.column < b.column;
                   });
}

// ---------------------------------------------------------------------------
// Pictures

namespace {

// One picture symbol with its repetition count. CR and DB are kept as 'C'
// and 'D'.
struct Symbol {
  char c;
  long count;
  size_t index;
};

constexpr long kMaxRepetition = 32767;
constexpr int kMaxDigits = 18;          // digit positions of a numeric item

bool is_digit_position(char c) { return c == '9' || c == 'Z' || c == '*' || c == 'P'; }

std::string quoted(char c) { return std::string("'") + c + "'"; }
std::string symbol_name(char c) {
  if (c == 'C') return "CR";
  if (c == 'D') return "DB";
  return quoted(c);
}

// Splits the picture into symbols; false with the error set when it holds
// something that is no symbol.
bool parse_symbols(std::string_view p, std::vector<Symbol>* symbols, PictureCheck* r) {
  auto fail = [r](size_t index, std::string message) {
    r->error = std::move(message);
    r->error_index = index;
    return false;
  };
  bool after_count = false;
  for (size_t i = 0; i < p.size(); ++i) {
    const char c = p[i];
    if (c == '(') {
      if (symbols->empty() || after_count) {
        return fail(i, "'(' must follow a picture symbol");
      }
      const size_t close = p.find(')', i + 1);
      if (close == std::string_view::npos) return fail(i, "'(' without its ')'");
      const std::string_view digits = p.substr(i + 1, close - i - 1);
      if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) {
        return fail(i + 1, "a repetition count is written as digits between '(' and ')'");
      }
      long count = 0;
      for (char d : digits) count = std::min(kMaxRepetition + 1, count * 10 + (d - '0'));
      if (count == 0) return fail(i + 1, "a repetition count of 0");
      if (count > kMaxRepetition) {
        return fail(i + 1, "a repetition count above " + std::to_string(kMaxRepetition));
      }
      Symbol& last = symbols->back();
      if (last.c == 'C' || last.c == 'D') return fail(i, symbol_name(last.c) + " takes no repetition count");
      last.count += count - 1;
      after_count = true;
      i = close;
      continue;
    }
    after_count = false;
    if (c == ')') return fail(i, "')' without its '('");
    if (c == ' ') return fail(i, "a blank in the picture");
    if (c == 'x' || c == 'a') {
      return fail(i, "lower-case " + quoted(c) + ": Quellmark makes a field text only for a capital X or A");
    }
    if ((c == 'C' || c == 'c') && i + 1 < p.size() && (p[i + 1] == 'R' || p[i + 1] == 'r')) {
      symbols->push_back(Symbol{'C', 1, i++});
      continue;
    }
    if ((c == 'D' || c == 'd') && i + 1 < p.size() && (p[i + 1] == 'B' || p[i + 1] == 'b')) {
      symbols->push_back(Symbol{'D', 1, i++});
      continue;
    }
    const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (std::string_view("9XASVPZ*B0/,.+-$").find(upper) == std::string_view::npos ||
        (upper != c && std::string_view("SVPZB").find(upper) == std::string_view::npos)) {
      return fail(i, quoted(c) + " is not a picture symbol");
    }
    symbols->push_back(Symbol{upper, 1, i});
  }
  return true;
}

// The rules between symbols. Sound rather than complete: what is reported is
// wrong in COBOL; some rare faults pass.
bool check_symbols(const std::vector<Symbol>& symbols, PictureCheck* r) {
  auto fail = [r](const Symbol& s, std::string message) {
    r->error = std::move(message);
    r->error_index = s.index;
    return false;
  };
  const bool text = std::any_of(symbols.begin(), symbols.end(),
                                [](const Symbol& s) { return s.c == 'X' || s.c == 'A'; });
  // The first symbol that stands for a digit or the decimal point: leading
  // signs and currency symbols stand before it.
  size_t first_digit = symbols.size();
  for (size_t k = 0; k < symbols.size(); ++k) {
    const char c = symbols[k].c;
    if (is_digit_position(c) || c == 'V' || c == '.') {
      first_digit = k;
      break;
    }
  }
  int s_count = 0, v_count = 0, point_count = 0, sign_before = 0, sign_after = 0;
  long digits = 0, currency = 0, leading_signs = 0;
  char sign = 0, suppress = 0;
  bool nine_seen = false, data_position = false;
  for (size_t k = 0; k < symbols.size(); ++k) {
    const Symbol& s = symbols[k];
    const bool last = k + 1 == symbols.size();
    if (text && std::string_view("SVPZ*,.+-$CD").find(s.c) != std::string_view::npos) {
      return fail(s, symbol_name(s.c) + " cannot stand in a picture of text (with X or A)");
    }
    switch (s.c) {
      case 'S':
        if (++s_count > 1 || s.count > 1) return fail(s, "more than one S");
        if (k != 0) return fail(s, "S must be the first symbol of the picture");
        break;
      case 'V':
        if (++v_count > 1 || s.count > 1) return fail(s, "more than one V");
        if (point_count > 0) return fail(s, "both V and a decimal point");
        break;
      case '.':
        if (++point_count > 1 || s.count > 1) return fail(s, "more than one decimal point");
        if (v_count > 0) return fail(s, "both V and a decimal point");
        if (last) return fail(s, "the picture ends with a point, which COBOL takes for the end of the sentence");
        break;
      case ',':
        if (last) return fail(s, "the picture ends with a comma, which COBOL takes for a separator");
        break;
      case 'Z': case '*':
        if (suppress != 0 && suppress != s.c) return fail(s, "both Z and * in one picture");
        if (nine_seen) return fail(s, quoted(s.c) + " after a 9: zero suppression goes before the digits");
        suppress = s.c;
        digits += s.count;
        data_position = true;
        break;
      case '9':
        nine_seen = true;
        digits += s.count;
        data_position = true;
        break;
      case 'P':
        digits += s.count;
        break;
      case 'X': case 'A':
        data_position = true;
        break;
      case '+': case '-':
        if (sign != 0 && sign != s.c) return fail(s, "both + and - in one picture");
        if (sign_after > 0 || s_count > 0) return fail(s, "more than one sign in the picture");
        sign = s.c;
        if (k < first_digit) {
          ++sign_before;
          leading_signs += s.count;
        } else if (last && s.count == 1 && sign_before == 0) {
          ++sign_after;
        } else {
          return fail(s, "a sign goes at the start or at the end of the picture");
        }
        break;
      case '$':
        if (k > first_digit) return fail(s, "'$' after the digits");
        currency += s.count;
        break;
      case 'C': case 'D':
        if (!last) return fail(s, symbol_name(s.c) + " must end the picture");
        if (sign != 0 || s_count > 0) return fail(s, "more than one sign in the picture");
        break;
      default:
        break;  // B 0 /: insertion characters
    }
  }
  // A floating string of signs or currency symbols gives one digit fewer
  // than its length.
  if (leading_signs > 1) digits += leading_signs - 1, data_position = true;
  if (currency > 1) digits += currency - 1, data_position = true;
  if (digits > kMaxDigits) {
    return fail(symbols.front(), "more than 18 digits (" + std::to_string(digits) + ")");
  }
  if (!data_position) {
    return fail(symbols.front(), "the picture has no place for data (9, X, A, Z or *)");
  }
  return true;
}

}  // namespace

std::vector<Diagnostic> check_input_pictures(const TemplateCheck& check) {
  return check_refused_symbols(check, "PB0/");
}

std::vector<Diagnostic> check_refused_symbols(const TemplateCheck& check, std::string_view symbols) {
  const auto refused = [symbols](char c) {
    const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return symbols.find(upper) != std::string_view::npos;
  };
  std::vector<Diagnostic> out;
  const GeneratorState& s = *check.state;
  for (int i = 1; i <= s.screen_field_count && i < static_cast<int>(check.pictures.size()); ++i) {
    if (!check.pictures[static_cast<size_t>(i)].error.empty()) continue;
    const ScreenField& field = s.fields[i];
    const Text& picture = field.picture;
    long depth = 0;
    for (size_t k = 0; k < picture.size(); ++k) {
      const char c = picture[k];
      if (c == '(') ++depth;
      if (c == ')') --depth;
      if (depth > 0) continue;
      std::string why;
      if (!refused(c)) continue;
      if (c == 'P' || c == 'p') {
        why = "P scales the number, and a typed value cannot show the scaling: draw the digits "
              "that are stored, with V for the decimal point";
      } else if (c == '/' || c == 'B' || c == 'b' || c == '0') {
        why = std::string("'") + c +
              "' inserts a character that is not typed, so a typed value cannot match it: draw "
              "the digits alone (99999999 for a date) or one field for each part (day, month, year)";
      } else {
        why = std::string("the skeleton refuses the picture symbol '") + c + "'";
      }
      if (why.empty()) continue;
      const long row = std::strtol(field.row_text.c_str(), nullptr, 10);
      const long line = row >= 1 && row < static_cast<long>(check.row_lines.size()) ? check.row_lines[static_cast<size_t>(row)] : 0;
      const long column = std::strtol(field.column_text.c_str(), nullptr, 10) + 1 + static_cast<long>(k);
      out.push_back(make_diagnostic(Severity::Error, check.file, check.lines, line, column,
                                    "picture \"" + std::string(picture) + "\" of field " + std::to_string(i) +
                                        " cannot be typed into: " + why));
      break;
    }
  }
  return out;
}

PictureCheck check_picture(std::string_view picture) {
  PictureCheck r;
  std::vector<Symbol> symbols;
  if (picture.empty()) {
    r.error = "an empty picture: the two at signs stand side by side";
  } else if (parse_symbols(picture, &symbols, &r)) {
    // The length of the picture string is the skeleton's and its
    // compiler's business (a skeleton declares its limit).
    check_symbols(symbols, &r);
  }
  if (!r.error.empty()) {
    // What cannot be read shows as drawn.
    r.shown = std::string(picture);
    r.width = static_cast<int>(picture.size());
    return r;
  }
  for (const Symbol& s : symbols) {
    if (s.c == 'S' || s.c == 'V' || s.c == 'P') continue;
    if (s.c == 'C' || s.c == 'D') {
      r.shown += s.c == 'C' ? "CR" : "DB";
    } else {
      r.shown.append(static_cast<size_t>(s.count), s.c);
    }
  }
  r.width = static_cast<int>(r.shown.size());
  return r;
}

// ---------------------------------------------------------------------------
// COBOL words

namespace {

// Common reserved words of COBOL and of RM/COBOL's screen statements: the
// ones a field name is likely to run into.
constexpr std::string_view kReservedWords[] = {
    "ACCEPT", "ACCESS", "ADD", "ADDRESS", "ADVANCING", "AFTER", "ALL", "ALPHABETIC", "ALSO",
    "ALTER", "AND", "ANY", "ARE", "AREA", "AREAS", "ASCENDING", "ASSIGN", "AT", "AUTHOR",
    "BEEP", "BEFORE", "BLANK", "BLINK", "BLOCK", "BOTTOM", "BY", "CALL", "CANCEL", "CHARACTER",
    "CHARACTERS", "CLOSE", "CODE", "COLUMN", "COMMA", "COMP", "COMPUTATIONAL", "COMPUTE",
    "CONFIGURATION", "CONTAINS", "CONTINUE", "CONTROL", "CONVERT", "COPY", "COUNT", "CURRENCY",
    "DATA", "DATE", "DAY", "DE", "DECIMAL-POINT", "DELETE", "DELIMITED", "DELIMITER",
    "DEPENDING", "DESCENDING", "DETAIL", "DISPLAY", "DIVIDE", "DIVISION", "DOWN", "DUPLICATES",
    "DYNAMIC", "ECHO", "ELSE", "END", "END-IF", "END-PERFORM", "END-READ", "ENVIRONMENT",
    "EQUAL", "ERASE", "ERROR", "ESCAPE", "EVALUATE", "EXCEPTION", "EXIT", "EXTEND", "FALSE",
    "FD", "FILE", "FILE-CONTROL", "FILLER", "FINAL", "FIRST", "FOOTING", "FOR", "FROM",
    "GIVING", "GO", "GREATER", "GROUP", "HEADING", "HIGH", "HIGH-VALUE", "HIGH-VALUES", "I-O",
    "IF", "IN", "INDEX", "INDEXED", "INITIAL", "INITIALIZE", "INPUT", "INSPECT", "INTO",
    "INVALID", "IS", "JUST", "JUSTIFIED", "KEY", "LABEL", "LAST", "LEADING", "LEFT", "LENGTH",
    "LESS", "LIMIT", "LINAGE", "LINE", "LINES", "LINKAGE", "LOCK", "LOW", "LOW-VALUE",
    "LOW-VALUES", "MEMORY", "MERGE", "MESSAGE", "MODE", "MOVE", "MULTIPLY", "NEGATIVE", "NEXT",
    "NO", "NOT", "NUMBER", "NUMERIC", "OCCURS", "OF", "OFF", "OMITTED", "ON", "OPEN",
    "OPTIONAL", "OR", "ORDER", "ORGANIZATION", "OTHER", "OUTPUT", "PAGE", "PERFORM", "PIC",
    "PICTURE", "POSITION", "POSITIVE", "PRINTING", "PROCEDURE", "PROGRAM", "PROGRAM-ID",
    "PROMPT", "QUOTE", "QUOTES", "RANDOM", "READ", "RECORD", "RECORDS", "REDEFINES", "RELATIVE",
    "RELEASE", "REMAINDER", "REMOVAL", "RENAMES", "REPLACE", "REPLACING", "REPORT", "RESERVE",
    "RETURN", "REVERSE", "REWRITE", "RIGHT", "ROUNDED", "RUN", "SAME", "SCREEN", "SEARCH",
    "SECTION", "SECURITY", "SELECT", "SENTENCE", "SEPARATE", "SEQUENCE", "SEQUENTIAL", "SET",
    "SIGN", "SIZE", "SORT", "SOURCE", "SPACE", "SPACES", "STANDARD", "START", "STATUS", "STOP",
    "STRING", "SUBTRACT", "SUM", "SYNC", "TALLYING", "TAPE", "TERMINAL", "TEST", "THAN", "THEN",
    "THROUGH", "THRU", "TIME", "TIMES", "TO", "TOP", "TRAILING", "TRUE", "TYPE", "UNIT",
    "UNSTRING", "UNTIL", "UP", "UPDATE", "UPON", "USAGE", "USE", "USING", "VALUE", "VALUES",
    "VARYING", "WHEN", "WITH", "WORDS", "WORKING-STORAGE", "WRITE", "ZERO", "ZEROES", "ZEROS",
};

std::string upper_case(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

bool is_reserved_word(std::string_view word) {
  const std::string upper = upper_case(word);
  return std::find(std::begin(kReservedWords), std::end(kReservedWords), upper) !=
         std::end(kReservedWords);
}

WordCheck check_cobol_word(std::string_view word) {
  constexpr size_t kMaxWordLength = 30;
  if (word.empty()) return {"the field has no name", 0};
  for (size_t i = 0; i < word.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(word[i]);
    if (std::isalnum(c) != 0 && c < 128) continue;
    if (c == '-') continue;
    if (c == ' ') {
      return {i + 1 == word.size() || word.find_first_not_of(' ', i) == std::string_view::npos
                  ? "a blank at the end of the name, which Quellmark keeps in it"
                  : "a blank in the name, which Quellmark keeps in it",
              i};
    }
    return {"'" + shown_text(word.substr(i, 1)) + "' cannot stand in a COBOL name (letters, digits and hyphens)", i};
  }
  if (word.front() == '-') return {"a COBOL name cannot begin with a hyphen", 0};
  if (word.back() == '-') return {"a COBOL name cannot end with a hyphen", word.size() - 1};
  if (word.size() > kMaxWordLength) {
    return {"a name of " + std::to_string(word.size()) + " characters: COBOL allows at most 30",
            kMaxWordLength};
  }
  if (std::none_of(word.begin(), word.end(), [](char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; })) {
    return {"a COBOL name needs at least one letter", 0};
  }
  if (is_reserved_word(word)) return {upper_case(word) + " is a reserved word of COBOL", 0};
  return {};
}

// ---------------------------------------------------------------------------
// Reading the template

namespace {

// The picture with its repetition counts written out: X(4)9 as XXXX9.
std::string written_out(std::string_view picture) {
  std::string out;
  for (size_t i = 0; i < picture.size(); ++i) {
    const size_t close = picture[i] == '(' ? picture.find(')', i) : std::string_view::npos;
    if (close == std::string_view::npos || out.empty()) {
      out.push_back(picture[i]);
      continue;
    }
    const long count = std::strtol(std::string(picture.substr(i + 1, close - i - 1)).c_str(), nullptr, 10);
    if (count > 1 && count <= 32767) out.append(static_cast<size_t>(count - 1), out.back());
    i = close;
  }
  return out;
}

// The number that a row or column text stands for (0 for an unfilled one).
long place_number(const Text& text) {
  if (text.empty()) return 0;
  return static_cast<long>(leading_number(text));
}

bool is_entry_key(char c) { return find_entry_key(c) != nullptr; }

enum class Stage { Layout, FieldList, Entries };

// One run of the four passes over the template's bytes.
struct PassRun {
  std::unique_ptr<GeneratorState> state = std::make_unique<GeneratorState>();
  bool failed = false;
  Stage stage = Stage::Layout;
  Failure kind = Failure::Other;
  std::string message;
  long line = 0;
  long column = 0;
};

PassRun run_passes(const std::string& data, const std::string& file) {
  PassRun run;
  auto input = InputLineFile::from_text(data, file);
  DroppedLines messages;
  try {
    read_screen_layout(run.state.get(), *input);
    run.stage = Stage::FieldList;
    read_field_list(run.state.get(), *input);
    classify_fields(run.state.get());
    run.stage = Stage::Entries;
    read_entries(run.state.get(), *input, messages);
  } catch (const FatalError& error) {
    run.failed = true;
    run.kind = error.kind();
    run.message = error.message();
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
    if (!line.empty() && line.back() == '\n') return false;
    *data += line;
    *data += "\r\n";
  }
  return true;
}

class TemplateChecker {
 public:
  TemplateChecker(const std::string& data, const std::string& file) : data_(data) {
    check_.file = file;
    check_.lines = read_lines(data, &refused_line_);
  }

  TemplateCheck run() {
    locate_sections();
    read_with_passes();
    check_line_ends();
    // A file of line feeds alone reads as one line: its sections are not
    // what they seem, and that is all there is to say.
    if (!line_feed_noted_) {
      check_layout();
      check_names();
      check_entries();
    }
    sort_diagnostics(&check_.diagnostics);
    return std::move(check_);
  }

 private:
  // --- where things stand ---------------------------------------------------

  void locate_sections() {
    Stage stage = Stage::Layout;
    for (long n = 1; n <= static_cast<long>(check_.lines.size()); ++n) {
      const Text& line = check_.lines[n - 1];
      const char first = line.empty() ? '\0' : line[0];
      if (stage == Stage::Layout) {
        if (first == '$') {
          check_.layout_end = n;
          stage = Stage::FieldList;
        } else if (first != ';') {
          check_.row_lines.push_back(n);
        }
      } else if (stage == Stage::FieldList) {
        if (first == '$') {
          check_.list_end = n;
          stage = Stage::Entries;
        } else if (first == 'N') {
          check_.name_lines.push_back(n);
        } else if (first == 'X') {
          check_.second_name_lines.push_back(n);
        }
      } else if (first != '\0') {
        check_.entry_lines[static_cast<unsigned char>(first)] = n;
      }
    }
  }

  long row_line(long row) const {
    return row >= 1 && row < static_cast<long>(check_.row_lines.size()) ? check_.row_lines[row] : 0;
  }
  const Text& line_text(long n) const {
    static const Text empty;
    return n >= 1 && n <= static_cast<long>(check_.lines.size()) ? check_.lines[n - 1] : empty;
  }

  Diagnostic& add(Severity severity, long line, long column, std::string message) {
    check_.diagnostics.push_back(
        make_diagnostic(severity, check_.file, check_.lines, line, column, std::move(message)));
    return check_.diagnostics.back();
  }
  Diagnostic note(long line, long column, std::string message) const {
    return make_diagnostic(Severity::Note, check_.file, check_.lines, line, column, std::move(message));
  }

  // --- the passes, with recovery ---------------------------------------------

  void read_with_passes() {
    constexpr int kMaxRecoveries = 50;
    std::vector<Text> patched = check_.lines;
    std::string data = data_;
    for (int attempt = 0;; ++attempt) {
      PassRun run = run_passes(data, check_.file);
      check_.state = std::move(run.state);
      if (!run.failed) {
        check_.complete = true;
        return;
      }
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
        line = trim_trailing(line) + "@";
        unclosed_.insert({n, run.column});
        return true;
      }
      case Failure::TooManyFields:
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
    if (run.stage == Stage::Entries && n >= 1 && n <= static_cast<long>(patched->size())) {
      const Text& line = line_text(n);
      const size_t colon = line.find(':');
      add(Severity::Error, n, colon == std::string::npos ? 1 : static_cast<long>(colon) + 2,
          "the value of " + std::string(1, line[0]) + " is no number Quellmark can read" + stops);
      (*patched)[n - 1].clear();  // read on as if the line were empty
      unreadable_entries_.insert(n);
      return true;
    }
    add(Severity::Error, n, 0, run.message + stops);
    return false;
  }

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
    for (size_t i = 0; i < check_.lines.size(); ++i) {
      if (check_.lines[i].find('\n') != std::string::npos) return static_cast<long>(i) + 1;
    }
    return 0;
  }

  void check_line_ends() {
    const long n = lone_line_feed_line();
    if (n > 0 && !line_feed_noted_) {
      const long column = static_cast<long>(check_.lines[n - 1].find('\n')) + 1;
      add(Severity::Warning, n, column,
          "a line feed without a carriage return: Quellmark keeps it in the line instead of "
          "ending the line there");
    }
    const size_t ctrl_z = data_.find('\x1a');
    if (ctrl_z != std::string::npos &&
        data_.find_first_not_of(" \t\r\n\x1a", ctrl_z) != std::string::npos) {
      add(Severity::Warning, static_cast<long>(check_.lines.size()), 0,
          "a Ctrl-Z byte ends the file here: Quellmark never reads what follows it");
    }
  }

  // --- the screen layout -------------------------------------------------------

  struct Item {
    long row, first, last;  // columns
    bool field;
    int number;
  };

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
      PictureCheck picture = check_picture(field.picture);
      const bool recovered = unclosed_.count({line, column}) > 0;
      if (!picture.error.empty() && !recovered) {
        add(Severity::Error, line, column + 1 + static_cast<long>(picture.error_index),
            "picture \"" + shown_text(field.picture) + "\" of field " + std::to_string(i) + ": " +
                picture.error);
      }
      const long width = std::max(picture.width, 1);
      items.push_back(Item{row, column, column + width - 1, true, i});
      check_screen_place(line, row, column, column + width - 1, "field " + std::to_string(i));
      if (picture.error.empty() && picture.width > field.length) {
        add(Severity::Warning, line, column,
            "field " + std::to_string(i) + " is " + std::to_string(picture.width) +
                " characters wide on the screen but its picture has " + std::to_string(field.length) +
                " characters: write it out (" + written_out(field.picture) +
                ") so that the drawing shows the field's width");
      }
      if (i > s.field_count && check_.complete) {
        add(Severity::Error, line, column,
            "field " + std::to_string(i) + " has no name: the field list has " +
                std::to_string(s.field_count) + " N line" + (s.field_count == 1 ? "" : "s") +
                ", so the generated program leaves this field out");
      }
      check_.pictures.push_back(std::move(picture));
    }
    check_overlaps(std::move(items));
    report_cuts();
  }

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
    for (size_t k = 0; k < text.size(); ++k) {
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
    if (text.size() != static_cast<size_t>(kLiteralMaxLength)) return;
    const Text& source = line_text(line);
    const size_t next = static_cast<size_t>(column - 1) + text.size();
    const size_t more = source.find_first_not_of(' ', next);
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
      const auto& [first_line, first_columns] = *cuts_.begin();
      Diagnostic& d = add(Severity::Note, first_line, first_columns.front(),
                          "the text is cut after 25 characters in " + std::to_string(count) +
                              " places on " + std::to_string(cuts_.size()) +
                              " lines, the first here; each piece is a literal of its own");
      d.verbose_notes = true;
      bool first = true;
      for (const auto& [line, columns] : cuts_) {
        for (long column : columns) {
          if (!first) d.notes.push_back(note(line, column, "the text is also cut here"));
          first = false;
        }
      }
      return;
    }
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

  void check_names() {
    check_stray_lines();
    const GeneratorState& s = *check_.state;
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
      const WordCheck word = check_cobol_word(name);
      if (!word.error.empty()) {
        add(Severity::Error, line, 2 + static_cast<long>(word.error_index),
            "name of field " + std::to_string(i) + ": " + word.error);
        continue;
      }
      const std::string upper = upper_case(name);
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
    if (seconds == 0 || seconds == names) return;
    if (seconds > names) {
      for (int k = names + 1; k <= seconds && k < static_cast<int>(check_.second_name_lines.size()); ++k) {
        add(Severity::Warning, check_.second_name_lines[static_cast<size_t>(k)], 1,
            "X line " + std::to_string(k) + " has no field: the field list names " +
                std::to_string(names) + " field" + (names == 1 ? "" : "s"));
      }
      return;
    }
    // Fewer second names can be meant (help texts for the first fields only).
    const int first = seconds + 1;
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
    if (check_.list_end == 0) return;
    std::array<long, 256> first_line{};
    for (long n = check_.list_end + 1; n <= static_cast<long>(check_.lines.size()); ++n) {
      const Text& line = line_text(n);
      if (line.empty()) continue;
      const char key = line[0];
      const size_t colon = line.find(':');
      const bool entry = is_entry_key(key);
      if (colon == line.size() - 1) {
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
        check_entry_shape(n, line, colon);
        unsigned char k = static_cast<unsigned char>(key);
        if (first_line[k] != 0) {
          Diagnostic& d = add(Severity::Warning, n, 1,
                              std::string("entry ") + key + " is set again: this line's value replaces the earlier one");
          d.notes.push_back(note(first_line[k], 1, std::string("entry ") + key + " was set here"));
        }
        first_line[k] = n;
      } else if (key != ';' && colon != std::string::npos && colon != line.size() - 1) {
        std::string message = "'" + shown_text(line.substr(0, 1)) +
                              "' is not an entry key, so this line sets nothing (the keys are "
                              "A R C S F P 1 2 Y 3 4 5, at the very start of the line)";
        add(Severity::Warning, n, 1, std::move(message));
      }
    }
    check_number_entry('P');
    check_number_entry('Y');
  }

  void check_entry_shape(long n, const Text& line, size_t colon) {
    const char key = line[0];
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
    if (n == 0 || !check_.complete || unreadable_entries_.count(n) > 0) return;
    const Text& line = line_text(n);
    const size_t colon = line.find(':');
    const Text value = trim_trailing(colon == std::string::npos ? line : line.substr(colon + 1));
    if (value.empty()) return;  // reported as an entry without a value
    const size_t start = value.find_first_not_of(' ');
    if (start == std::string::npos) return;  // blanks alone: 0, as meant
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

  static std::string trim_start(const Text& text) {
    const size_t start = text.find_first_not_of(' ');
    return start == std::string::npos ? text : text.substr(start);
  }

  const std::string& data_;
  TemplateCheck check_;
  long refused_line_ = 0;
  std::set<std::pair<long, long>> unclosed_;  // (line, column) of fields closed by the check
  std::set<long> unreadable_entries_;          // entry lines read as empty by the check
  bool line_feed_noted_ = false;
  std::map<long, std::vector<long>> cuts_;  // layout line: columns where a literal was cut
};

}  // namespace

TemplateCheck check_template(const std::string& data, const std::string& file) {
  return TemplateChecker(data, file).run();
}

// ---------------------------------------------------------------------------
// The preview

namespace {

struct GridCell {
  unsigned char code = ' ';
  bool field = false;
};

std::string pad(std::string text, size_t width, bool right = false) {
  // Widths count bytes of ASCII texts; a longer text is left as it is.
  if (text.size() >= width) return text;
  return right ? std::string(width - text.size(), ' ') + text : text + std::string(width - text.size(), ' ');
}

}  // namespace

std::string render_screen(const TemplateCheck& check, bool colour) {
  const GeneratorState& s = *check.state;
  std::array<std::array<GridCell, kScreenColumns + 1>, kScreenRows + 1> grid{};
  std::array<std::string, kScreenRows + 1> markers{};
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
  for (int i = 1; i <= s.screen_field_count; ++i) {
    const ScreenField& field = s.fields[i];
    const long row = place_number(field.row_text);
    const std::string shown = i < static_cast<int>(check.pictures.size()) ? check.pictures[static_cast<size_t>(i)].shown : field.picture;
    paint(row, place_number(field.column_text), shown, true);
    if (row >= 1 && row <= kScreenRows) {
      std::string& marker = markers[static_cast<size_t>(row)];
      marker += " " + std::to_string(i);
    }
  }
  std::string out;
  const std::string margin = "    ";
  out += margin;
  for (int c = 1; c <= kScreenColumns; ++c) out += c % 10 == 0 ? static_cast<char>('0' + c / 10) : ' ';
  out += "\n" + margin;
  for (int c = 1; c <= kScreenColumns; ++c) out += static_cast<char>('0' + c % 10);
  out += "\n   +" + std::string(kScreenColumns, '-') + "+\n";
  for (int r = 1; r <= kScreenRows; ++r) {
    out += pad(std::to_string(r), 2, true) + " |";
    bool in_field = false;
    for (int c = 1; c <= kScreenColumns; ++c) {
      const GridCell& cell = grid[static_cast<size_t>(r)][static_cast<size_t>(c)];
      if (colour && cell.field != in_field) {
        out += cell.field ? "\033[7m" : "\033[0m";
        in_field = cell.field;
      }
      append_shown_byte(out, cell.code);
    }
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
  const int count = std::max(s.field_count, s.screen_field_count);
  // Clamped before the conversion: a "P" value may be far beyond any int.
  const int key_fields = static_cast<int>(
      std::floor(std::clamp(s.entries.entry_P, 0.0f, static_cast<float>(kFieldCapacity + 1))));
  std::vector<std::vector<std::string>> rows;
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
      const bool numeric = k == 0 || (k >= 3 && k <= 6);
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
    const Text* text = row.text != nullptr ? &(e.*row.text) : nullptr;
    const long line = check.entry_lines[static_cast<unsigned char>(key)];
    const bool set = line > static_cast<long>(check.list_end) && check.list_end > 0;
    std::string value;
    if (text == nullptr) {
      value = number_text(e.entry_P).substr(e.entry_P < 0 ? 0 : 1);
    } else {
      value = text->empty() ? "(empty)" : "\"" + shown_text(*text) + "\"";
    }
    const std::string where = set ? "line " + std::to_string(line) : "not set";
    out += "  " + std::string(1, key) + "  " + pad(where, 10) + " " + value + "\n";
  }
  return out;
}

}  // namespace qm
