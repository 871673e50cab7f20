// The COBOL rules that the check holds a template to: pictures and user-defined words.
#include "check/cobol_rules.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "check/diagnostics.h"
#include "check/reserved_words.h"

namespace qm {

// ---------------------------------------------------------------------------
// Pictures

namespace {

using Symbol = PictureSymbol;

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

// What the symbols seen so far add up to, while check_symbols reads them.
struct SymbolTally {
  bool text = false;         // an X or an A: a picture of text
  size_t first_digit = 0;    // index of the first digit position or point
  int s_count = 0, v_count = 0, point_count = 0, sign_before = 0, sign_after = 0;
  long digits = 0, currency = 0, leading_signs = 0;
  char sign = 0, suppress = 0;
  bool nine_seen = false, data_position = false;
  bool suppress_after_point = false;  // a Z or * after the decimal point
};

// The first symbol that stands for a digit or the decimal point: leading
// signs and currency symbols stand before it.
size_t first_digit_symbol(const std::vector<Symbol>& symbols) {
  for (size_t k = 0; k < symbols.size(); ++k) {
    const char c = symbols[k].c;
    if (is_digit_position(c) || c == 'V' || c == '.') return k;
  }
  return symbols.size();
}

// The rules for one symbol, the k-th; an error message, or empty.
std::string check_symbol(const std::vector<Symbol>& symbols, size_t k, SymbolTally* t) {
  const Symbol& s = symbols[k];
  const bool last = k + 1 == symbols.size();
  if (t->text && std::string_view("SVPZ*,.+-$CD").find(s.c) != std::string_view::npos) {
    return symbol_name(s.c) + " cannot stand in a picture of text (with X or A)";
  }
  switch (s.c) {
    case 'S':
      if (++t->s_count > 1 || s.count > 1) return "more than one S";
      if (k != 0) return "S must be the first symbol of the picture";
      break;
    case 'V':
      if (++t->v_count > 1 || s.count > 1) return "more than one V";
      if (t->point_count > 0) return "both V and a decimal point";
      break;
    case '.':
      if (++t->point_count > 1 || s.count > 1) return "more than one decimal point";
      if (t->v_count > 0) return "both V and a decimal point";
      // At the end, a point or comma stays in the picture: the program
      // writes it before its own period, and GnuCOBOL shows "Z." as "5.".
      break;
    case 'Z': case '*':
      if (t->suppress != 0 && t->suppress != s.c) return "both Z and * in one picture";
      if (t->nine_seen) return quoted(s.c) + " after a 9: zero suppression goes before the digits";
      if (t->v_count + t->point_count == 0 && (t->leading_signs > 1 || t->currency > 1)) {
        return quoted(s.c) + " after a floating string of signs or currency symbols, which suppresses "
               "the zeros itself";
      }
      if (t->v_count + t->point_count > 0) t->suppress_after_point = true;
      t->suppress = s.c;
      t->digits += s.count;
      t->data_position = true;
      break;
    case '9':
      if (t->suppress_after_point) return "a 9 after a Z or * that follows the decimal point";
      t->nine_seen = true;
      t->digits += s.count;
      t->data_position = true;
      break;
    case 'P':
      t->digits += s.count;
      break;
    case 'X': case 'A':
      t->data_position = true;
      break;
    case '+': case '-':
      if (t->sign != 0 && t->sign != s.c) return "both + and - in one picture";
      if (t->sign_after > 0 || t->s_count > 0) return "more than one sign in the picture";
      t->sign = s.c;
      if (k < t->first_digit) {
        ++t->sign_before;
        t->leading_signs += s.count;
      } else if (last && s.count == 1 && t->sign_before == 0) {
        ++t->sign_after;
      } else {
        return "a sign goes at the start or at the end of the picture";
      }
      break;
    case '$':
      if (k > t->first_digit) return "'$' after the digits";
      t->currency += s.count;
      break;
    case 'C': case 'D':
      if (!last) return symbol_name(s.c) + " must end the picture";
      if (t->sign != 0 || t->s_count > 0) return "more than one sign in the picture";
      break;
    default:
      break;  // B 0 /: insertion characters
  }
  return {};
}

// The rules over the whole picture, once every symbol is read.
std::string check_totals(SymbolTally* t) {
  // A floating string of signs or currency symbols gives one digit fewer
  // than its length.
  if (t->leading_signs > 1) t->digits += t->leading_signs - 1, t->data_position = true;
  if (t->currency > 1) t->digits += t->currency - 1, t->data_position = true;
  if (t->digits > kMaxDigits) return "more than 18 digits (" + std::to_string(t->digits) + ")";
  if (!t->data_position) return "the picture has no place for data (9, X, A, Z or *)";
  return {};
}

// The rules between symbols. Sound rather than complete: what is reported is
// wrong in COBOL; some rare faults pass.
bool check_symbols(const std::vector<Symbol>& symbols, PictureCheck* r) {
  SymbolTally tally;
  tally.text = std::any_of(symbols.begin(), symbols.end(),
                           [](const Symbol& s) { return s.c == 'X' || s.c == 'A'; });
  tally.first_digit = first_digit_symbol(symbols);
  for (size_t k = 0; k < symbols.size(); ++k) {
    std::string error = check_symbol(symbols, k, &tally);
    if (!error.empty()) {
      r->error = std::move(error);
      r->error_index = symbols[k].index;
      return false;
    }
  }
  r->error = check_totals(&tally);
  r->error_index = symbols.front().index;
  return r->error.empty();
}

// The characters a sound picture takes on the screen under the rules.
void shown_characters(const std::vector<Symbol>& symbols, const PictureRules& rules, PictureCheck* r) {
  r->text = std::any_of(symbols.begin(), symbols.end(), [](const Symbol& s) { return s.c == 'X' || s.c == 'A'; });
  r->plain_number = std::all_of(symbols.begin(), symbols.end(), [](const Symbol& s) {
    return s.c == '9' || s.c == 'S' || s.c == 'V';
  });
  for (const Symbol& s : symbols) {
    const bool shown_anyway =
        r->plain_number && rules.shown_in_plain.find(s.c) != std::string::npos;
    if ((s.c == 'S' || s.c == 'V' || s.c == 'P') && !shown_anyway) continue;
    if (s.c == 'C' || s.c == 'D') {
      r->shown += s.c == 'C' ? "CR" : "DB";
    } else {
      r->shown.append(static_cast<size_t>(s.count), s.c);
    }
  }
  r->width = static_cast<int>(r->shown.size());
}

}  // namespace

PictureCheck check_picture(std::string_view picture, const PictureRules& rules) {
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
  shown_characters(symbols, rules, &r);
  r.symbols = std::move(symbols);
  return r;
}

std::string written_out_picture(const PictureCheck& picture) {
  std::string out;
  for (const PictureSymbol& s : picture.symbols) {
    if (s.c == 'C' || s.c == 'D') {
      out += s.c == 'C' ? "CR" : "DB";
    } else {
      out.append(static_cast<size_t>(s.count), s.c);
    }
  }
  return out;
}

// ---------------------------------------------------------------------------
// COBOL words

namespace {

// The words of the listing's table: "WORD   Yes (Context sensitive) ...".
// A line that begins with a blank or a quote names no word.
void read_listing_line(std::string_view line, bool skip_context_sensitive, std::vector<std::string>* out) {
  if (line.empty() || line[0] == ' ' || line[0] == '\'') return;
  const size_t end = line.find(' ');
  const std::string_view word = line.substr(0, end);
  if (skip_context_sensitive && line.find("(Context sensitive)") != std::string_view::npos) return;
  out->push_back(upper_case(word));
}

}  // namespace

std::vector<std::string> read_reserved_listing(std::string_view listing) {
  std::vector<std::string> words;
  bool in_table = false;
  bool obsolete = false;
  size_t start = 0;
  while (start < listing.size()) {
    size_t end = listing.find('\n', start);
    if (end == std::string_view::npos) end = listing.size();
    std::string_view line = listing.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Each part of the listing opens with a heading line; the first is
    // "Reserved Words", then the obsolete words and the registers.
    if (line.rfind("Reserved Words", 0) == 0 || line.rfind("Internal registers", 0) == 0) {
      in_table = true;
      obsolete = false;
      continue;
    }
    if (line.rfind("Extra (obsolete)", 0) == 0) {
      in_table = true;
      obsolete = true;  // context sensitive by name, reserved in fact
      continue;
    }
    if (in_table) read_listing_line(line, !obsolete, &words);
  }
  std::sort(words.begin(), words.end());
  words.erase(std::unique(words.begin(), words.end()), words.end());
  return words;
}

const std::vector<std::string>& context_sensitive_words() {
  static const std::vector<std::string> words = [] {
    std::vector<std::string> out;
    std::string_view rest = kReservedListing;
    while (!rest.empty()) {
      const size_t end = rest.find('\n');
      const std::string_view line = rest.substr(0, end);
      rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
      if (line.find("(Context sensitive)") != std::string_view::npos) read_listing_line(line, false, &out);
    }
    std::sort(out.begin(), out.end());
    return out;
  }();
  return words;
}

const std::vector<std::string>& fallback_reserved_words() {
  static const std::vector<std::string> words = read_reserved_listing(kReservedListing);
  return words;
}

std::string upper_case(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

bool is_reserved_word(std::string_view word, const std::vector<std::string>* reserved) {
  const std::vector<std::string>& list = reserved != nullptr ? *reserved : fallback_reserved_words();
  return std::binary_search(list.begin(), list.end(), upper_case(word));
}

std::string_view trimmed_name(std::string_view name) {
  const size_t last = name.find_last_not_of(' ');
  return last == std::string_view::npos ? std::string_view() : name.substr(0, last + 1);
}

WordCheck check_cobol_word(std::string_view name, const std::vector<std::string>* reserved,
                           bool allow_reserved) {
  constexpr size_t kMaxWordLength = 30;
  if (name.empty()) return {"the field has no name", 0};
  const std::string_view word = trimmed_name(name);
  if (word.empty()) return {"the name is blanks alone", 0};
  for (size_t i = 0; i < word.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(word[i]);
    if (std::isalnum(c) != 0 && c < 128) continue;
    if (c == '-') continue;
    if (c == ' ') return {"a blank in the name, which Quellmark keeps in it", i};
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
  if (!allow_reserved && is_reserved_word(word, reserved)) {
    return {upper_case(word) + " is a reserved word of the COBOL compiler", 0, true};
  }
  return {};
}

}  // namespace qm
