// The COBOL rules that the check holds a template to: pictures and user-defined words.
#include "check/cobol_rules.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "check/diagnostics.h"

namespace qm {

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

std::string written_out_picture(std::string_view picture) {
  std::string out;
  for (size_t i = 0; i < picture.size(); ++i) {
    const size_t close = picture[i] == '(' ? picture.find(')', i) : std::string_view::npos;
    if (close == std::string_view::npos || out.empty()) {
      out.push_back(picture[i]);
      continue;
    }
    const long count = std::strtol(std::string(picture.substr(i + 1, close - i - 1)).c_str(), nullptr, 10);
    if (count > 1 && count <= kMaxRepetition) out.append(static_cast<size_t>(count - 1), out.back());
    i = close;
  }
  return out;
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

}  // namespace

std::string upper_case(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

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

}  // namespace qm
