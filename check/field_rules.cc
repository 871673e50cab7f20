// The check of the field rules: the words of each "V" line, with their columns, against the field.
#include "check/field_rules.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "check/cobol_rules.h"
#include "template/template_lines.h"

namespace qm {
namespace {

// The rules' own words, as the programs' QM-PARSE-RULES knows them.
constexpr std::array<std::string_view, 6> kRuleWords = {"required", "upper", "range",
                                                        "date", "values", "default"};
// check_date takes the length of the word as the number of digits the field must have, and
// is_calendar_day finds year, month and day by the letters, so equal letters must stand together.
constexpr std::array<std::string_view, 4> kDateOrders = {"YYYYMMDD", "DDMMYYYY", "MMDDYYYY",
                                                         "YYMMDD"};
// What the programs keep of the rules (their working storage).
constexpr size_t kMaxRulesLength = 200;  // characters of one field's rules, as joined
constexpr size_t kMaxValueLength = 40;   // characters of one listed value
constexpr int kMaxValues = 16;           // values of one field
constexpr size_t kMaxDefaultLength = 80;

// One word of a "V" line: its text without quotation marks, and where it
// stands (column from 1).
struct Word {
  // For a quoted word that is not closed, everything up to the end of the line.
  std::string text;
  long column = 0;
  bool quoted = false;
  bool closed = true;  // a quoted word has its closing quotation mark
};

// Cuts the line at blanks, except inside quotation marks. "V range 1 10" gives range at column 3,
// 1 at column 9 and 10 at column 11.
std::vector<Word> read_words(std::string_view line) {
  std::vector<Word> words;
  size_t p = 1;  // after the "V"
  while (p < line.size()) {
    if (line[p] == ' ') {
      ++p;
      continue;
    }
    Word word;
    word.column = static_cast<long>(p) + 1;
    if (line[p] == '"') {
      word.quoted = true;
      // The next quotation mark ends the word, and there is no escape for one inside it. Two marks
      // with nothing between them give an empty word, which still counts as a word.
      const size_t close = line.find('"', p + 1);
      word.closed = close != std::string_view::npos;
      const size_t end = word.closed ? close : line.size();
      word.text = std::string(line.substr(p + 1, end - p - 1));
      p = word.closed ? close + 1 : line.size();
    } else {
      // find gives npos when no blank follows; min turns that into the end of the line.
      const size_t end = std::min(line.find(' ', p), line.size());
      word.text = std::string(line.substr(p, end - p));
      p = end;
    }
    words.push_back(std::move(word));
  }
  return words;
}

bool is_rule_word(const Word& word) {
  // Rule words end the list of values and the search for an argument, so a value spelled like a
  // rule must be quoted: values "date" lists the text date. The match is exact, small letters
  // only.
  return !word.quoted &&
         std::find(kRuleWords.begin(), kRuleWords.end(), word.text) != kRuleWords.end();
}

// Levenshtein distance kept in a single row: after round i, row[j] is the cost of turning the
// first i characters of a into the first j of b. "rang" against "range" gives 1.
size_t edit_distance(std::string_view a, std::string_view b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    // Holds the previous round's row[j - 1], which the inner loop has already overwritten by the
    // time it is needed.
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

std::string nearest_rule(std::string_view word) {
  std::string lower(word);
  // Without small letters, RANGE would be 5 edits from both upper and range, and upper, tried
  // first, would be suggested.
  for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  std::string_view best = kRuleWords[0];
  for (std::string_view rule : kRuleWords) {
    // Only a strictly smaller distance replaces the best, so a tie goes to the earlier rule in
    // kRuleWords. Some rule is returned however far off the word is.
    if (edit_distance(lower, rule) < edit_distance(lower, best)) best = rule;
  }
  return std::string(best);
}

// What a numeric picture holds: digits before and after the point, a sign.
struct NumberShape {
  int integers = 0;
  int decimals = 0;
  bool signed_ = false;
  bool plain = true;  // digits, S and V alone: no editing
};

// The picture with its repetition counts written out (X(4)9 as XXXX9); one
// that cannot be read stands as it is (the template check reports it).
std::string written_out(std::string_view picture) {
  const PictureCheck check = check_picture(picture);
  return check.error.empty() ? written_out_picture(check) : std::string(picture);
}

// Counts the digit places one symbol at a time, which is why the repetition counts are written out
// first. S9(5)V99 gives 5 integers, 2 decimals, signed and plain; $$,$$9.99 gives 4 integers and 2
// decimals, and is not plain.
NumberShape number_shape(std::string_view picture) {
  const std::string shown = upper_case(written_out(picture));
  NumberShape shape;
  bool after_point = false;
  char floating = 0;  // the first $ + or - of a floating string is no digit
  for (size_t k = 0; k < shown.size(); ++k) {
    const char c = shown[k];
    int digit = 0;
    if (c == '9' || c == 'Z' || c == '*') {
      digit = 1;
    } else if (c == '$' || c == '+' || c == '-') {
      if (c != '$') shape.signed_ = true;
      // The first sign of a run only sets floating and the following ones count: +++9 holds 3
      // digits, while -99 holds 2.
      if (floating == c) digit = 1;
      floating = c;
    } else if (c == 'V' || c == '.') {
      after_point = true;
    } else if (c == 'S') {
      shape.signed_ = true;
    } else if ((c == 'C' || c == 'D') && k + 1 < shown.size()) {
      // CR and DB, COBOL's credit and debit marks, show a negative value, so they count as a sign.
      // The second letter is stepped over.
      shape.signed_ = true;
      ++k;
    }
    if (c != '9' && c != 'S' && c != 'V') shape.plain = false;
    (after_point ? shape.decimals : shape.integers) += digit;
  }
  return shape;
}

// A number as the rules write it: an optional minus, digits, an optional
// point and decimals.
struct RuleNumber {
  bool valid = false;
  bool negative = false;
  int integers = 0;  // digits before the point, leading zeros not counted
  int decimals = 0;  // digits after it, trailing zeros not counted
  double value = 0;
};

// Reads the whole text or leaves valid false. "-007.50" gives negative, 1 integer digit, 1 decimal
// and the value -7.5.
RuleNumber read_number(std::string_view text) {
  RuleNumber n;
  size_t p = 0;
  if (p < text.size() && (text[p] == '-' || text[p] == '+')) n.negative = text[p++] == '-';
  std::string digits_before, digits_after;
  while (p < text.size() && text[p] >= '0' && text[p] <= '9') digits_before += text[p++];
  if (p < text.size() && text[p] == '.') {
    ++p;
    while (p < text.size() && text[p] >= '0' && text[p] <= '9') digits_after += text[p++];
  }
  // Anything left over, or no digit at all, makes it no number: "1,5", "-" and "." fail, while
  // "5." and ".5" pass.
  if (p != text.size() || (digits_before.empty() && digits_after.empty())) return n;
  n.valid = true;
  // Zeros that carry no value must not count against the picture: "0" has no integer digits and so
  // fits a picture with decimals alone.
  const size_t first = digits_before.find_first_not_of('0');
  n.integers = first == std::string::npos ? 0 : static_cast<int>(digits_before.size() - first);
  const size_t last = digits_after.find_last_not_of('0');
  n.decimals = last == std::string::npos ? 0 : static_cast<int>(last + 1);
  // The added zeros give stod a digit on both sides of the point, so ".5" is read as "0.50".
  n.value = std::stod("0" + digits_before + "." + digits_after + "0");
  if (n.negative) n.value = -n.value;
  return n;
}

// Checks in two passes. The first reads the V lines word by word, reports what is wrong in each
// rule and gathers the accepted values in rules_; the second, check_joined, compares rules that
// may stand on different V lines of one field. The object keeps a reference to the TemplateCheck,
// which must outlive it, and run hands its findings away, so one object serves one run.
class RulesChecker {
 public:
  explicit RulesChecker(const TemplateCheck& check) : check_(check) {}

  std::vector<Diagnostic> run() {
    // Both line lists are walked once side by side, so they must be in ascending order. Entry 0 of
    // name_lines is never read, because fields count from 1 and 0 means no field yet. With N lines
    // at 3 and 7, a V line at 5 belongs to field 1 and one at 9 to field 2.
    size_t next_name = 1;  // index into name_lines of the next N line
    int field = 0;
    for (long n : check_.rule_lines) {
      while (next_name < check_.name_lines.size() && check_.name_lines[next_name] < n) {
        field = static_cast<int>(next_name++);
      }
      if (field == 0) {
        add(n, 1, "a V line gives rules to the field named by the N line before it, and there is none");
        continue;
      }
      // Beyond the table the generator stops with "Too many field names".
      if (field <= kFieldCapacity) check_line(n, field);
    }
    // This must wait until all V lines are read: a default may come before the range or values it
    // is measured against.
    for (const auto& [f, line] : last_line_) check_joined(f, line);
    // The joined checks add findings for earlier lines after those of later lines, so the list is
    // put back in line order.
    sort_diagnostics(&out_);
    return std::move(out_);
  }

 private:
  void add(long line, long column, std::string message) {
    out_.push_back(
        make_diagnostic(Severity::Error, check_.file, check_.lines, line, column, std::move(message)));
  }

  const ScreenField& field_of(int f) const { return check_.state->fields[static_cast<size_t>(f)]; }
  bool is_text(int f) const { return field_of(f).alphanumeric == 1; }
  // Characters that a text field stores.
  size_t text_length(int f) const { return written_out(field_of(f).picture).size(); }

  void check_line(long n, int f) {
    // Noted before anything on the line is judged, so that check_joined also sees fields whose
    // rules were all refused.
    last_line_.emplace_back(f, n);
    const Text& line = check_.lines[static_cast<size_t>(n - 1)];
    // Only the first apostrophe of the line is reported; its words are still checked below.
    if (const size_t apostrophe = line.find('\''); apostrophe != std::string::npos) {
      add(n, static_cast<long>(apostrophe) + 1,
          "an apostrophe cannot stand in a rule: the programs hold the rules in a literal between "
          "apostrophes");
    }
    const std::vector<Word> words = read_words(line);
    // Each rule check returns an index above i, having taken at least the rule word itself. A new
    // check must keep to this or the loop will not end.
    for (size_t i = 0; i < words.size();) i = check_rule(n, f, words, i);
  }

  // The rule that begins at words[i]; the index of the word after it.
  size_t check_rule(long n, int f, const std::vector<Word>& words, size_t i) {
    const Word& word = words[i];
    if (!word.closed) add(n, word.column, "the quotation mark is not closed on this line");
    if (!is_rule_word(word)) {
      add(n, word.column,
          "unknown rule \"" + word.text + "\" (did you mean \"" + nearest_rule(word.text) + "\"?)");
      // Only the unknown word is skipped. The next one is tried as a rule, so the arguments of a
      // misspelt rule are reported too.
      return i + 1;
    }
    FieldRules& rules = rules_[f];
    if (word.text == "required") {
      rules.required = true;
      return i + 1;
    }
    if (word.text == "upper") {
      rules.upper = true;
      if (!is_text(f)) add(n, word.column, "upper on a number changes nothing: it is for text fields");
      return i + 1;
    }
    if (word.text == "range") return check_range(n, f, words, i);
    if (word.text == "date") return check_date(n, f, words, i);
    if (word.text == "values") return check_values(n, f, words, i);
    // What remains is default, the last of kRuleWords. Another rule word needs its own branch
    // above, or it would be checked as a default.
    return check_default(n, f, words, i);
  }

  // A number for field f, or why it does not fit its picture (empty when it does).
  std::string number_misfit(int f, const RuleNumber& number) const {
    // The number is held against the digit places of the picture. "-12.345" in S9(3)V99 has 2 of 3
    // integer digits but 3 decimals where 2 fit, so the decimals are the reason given.
    const NumberShape shape = number_shape(field_of(f).picture);
    if (!number.valid) return "is no number (a sign, digits and a decimal point)";
    if (number.integers > shape.integers) {
      return "has more digits before the point than the picture's " + std::to_string(shape.integers);
    }
    if (number.decimals > shape.decimals) {
      return "has more decimals than the picture's " + std::to_string(shape.decimals);
    }
    // Minus zero passes, since it needs no sign to be stored.
    if (number.negative && number.value != 0 && !shape.signed_) {
      return "is negative, and the picture has no sign";
    }
    return "";
  }

  size_t check_range(long n, int f, const std::vector<Word>& words, size_t i) {
    if (is_text(f)) add(n, words[i].column, "range is for numbers, and this field is text");
    std::array<RuleNumber, 2> bounds;
    for (size_t k = 0; k < 2; ++k) {
      // A rule word in place of a bound is left for the caller to read as a rule. In "range 1
      // upper" the second bound is missing, and the returned index points at upper.
      if (i + 1 + k >= words.size() || is_rule_word(words[i + 1 + k])) {
        add(n, words[i].column, "range needs two numbers, the lowest and the highest value");
        return i + 1 + k;
      }
      const Word& bound = words[i + 1 + k];
      bounds[k] = read_number(bound.text);
      // A text field has already had its finding above. Its bounds are read all the same, so that
      // they are not taken for unknown rules.
      if (!is_text(f)) {
        if (const std::string why = number_misfit(f, bounds[k]); !why.empty()) {
          add(n, bound.column, "the bound \"" + bound.text + "\" " + why);
          // A bound that does not fit its picture counts as missing, so no range is stored and the
          // default is not measured against it.
          bounds[k].valid = false;
        }
      }
    }
    if (bounds[0].valid && bounds[1].valid) {
      if (bounds[0].value > bounds[1].value) {
        add(n, words[i + 1].column, "the lowest value of the range is above its highest");
      }
      FieldRules& rules = rules_[f];
      rules.range = true;
      rules.low = bounds[0].value;
      rules.high = bounds[1].value;
    }
    return i + 3;
  }

  size_t check_date(long n, int f, const std::vector<Word>& words, size_t i) {
    if (i + 1 >= words.size() || is_rule_word(words[i + 1])) {
      add(n, words[i].column, "date needs its order: YYYYMMDD, DDMMYYYY, MMDDYYYY or YYMMDD");
      return i + 1;
    }
    const Word& order = words[i + 1];
    // The order must be written in capitals, exactly as listed.
    if (std::find(kDateOrders.begin(), kDateOrders.end(), order.text) == kDateOrders.end()) {
      add(n, order.column,
          "unknown date order \"" + order.text + "\": YYYYMMDD, DDMMYYYY, MMDDYYYY or YYMMDD");
      // The wrong order is skipped along with date, so it is not reported again as an unknown
      // rule.
      return i + 2;
    }
    const NumberShape shape = number_shape(field_of(f).picture);
    const int digits = static_cast<int>(order.text.size());
    // YYMMDD needs 9(6) and the other orders 9(8). Z(8) has eight digit places too, but its
    // editing makes it not plain, and it is refused.
    if (is_text(f) || !shape.plain || shape.signed_ || shape.decimals > 0 ||
        shape.integers != digits) {
      add(n, words[i].column,
          "a date " + order.text + " needs a field of " + std::to_string(digits) +
              " digits without sign or decimals (" + std::string(digits, '9') + "), not \"" +
              field_of(f).picture + "\"");
      return i + 2;
    }
    // Stored only when both order and picture are right, so a default is judged as a date only in
    // a field that can hold one.
    rules_[f].date = order.text;
    return i + 2;
  }

  size_t check_values(long n, int f, const std::vector<Word>& words, size_t i) {
    size_t k = i + 1;
    int count = 0;
    FieldRules& rules = rules_[f];
    // The list has no end mark: it runs to the next unquoted rule word or the end of the line.
    for (; k < words.size() && !is_rule_word(words[k]); ++k) {
      const Word& value = words[k];
      // The test is for equality, so a list of 20 values gives one finding, at the 17th. The
      // values after it are still checked and kept.
      if (++count == kMaxValues + 1) {
        add(n, value.column, "at most " + std::to_string(kMaxValues) + " values for one field");
      }
      // Kept even when a finding follows, so that a default equal to a faulty value is not
      // reported as missing from the list.
      rules.values.push_back(value.text);
      if (is_text(f)) {
        if (value.text.size() > text_length(f)) {
          add(n, value.column,
              "the value \"" + value.text + "\" is longer than the field's " +
                  std::to_string(text_length(f)) + " characters");
        } else if (value.text.size() > kMaxValueLength) {
          add(n, value.column, "a value of more than 40 characters: the programs keep 40");
        }
      } else if (const std::string why = number_misfit(f, read_number(value.text)); !why.empty()) {
        add(n, value.column, "the value \"" + value.text + "\" " + why);
      }
      if (!value.closed) add(n, value.column, "the quotation mark is not closed on this line");
    }
    if (count == 0) add(n, words[i].column, "values needs the values the field may take");
    return k;
  }

  size_t check_default(long n, int f, const std::vector<Word>& words, size_t i) {
    // A quoted rule word is accepted as the value: default "upper" sets the text upper.
    if (i + 1 >= words.size() || (is_rule_word(words[i + 1]))) {
      add(n, words[i].column, "default needs the value a new record starts with");
      return i + 1;
    }
    const Word& value = words[i + 1];
    if (is_text(f)) {
      if (value.text.size() > text_length(f) || value.text.size() > kMaxDefaultLength) {
        add(n, value.column,
            "the default \"" + value.text + "\" is longer than the field's " +
                std::to_string(text_length(f)) + " characters");
      }
    } else if (const std::string why = number_misfit(f, read_number(value.text)); !why.empty()) {
      add(n, value.column, "the default \"" + value.text + "\" " + why);
      // Returns before storing: a default that does not fit the picture is not compared with the
      // range, values or date.
      return i + 2;
    }
    // A later default of the same field replaces an earlier one. Its line and column are kept with
    // it, because check_joined reports at the value itself.
    rules_[f].default_value = value.text;
    rules_[f].default_column = value.column;
    rules_[f].default_line = n;
    // An empty default_value cannot stand for "no default", since default "" is a value a text
    // field may have.
    rules_[f].has_default = true;
    return i + 2;
  }

  // Once all the field's V lines are read: the rules together, and the
  // default against the others.
  void check_joined(int f, long line) {
    FieldRules& rules = rules_[f];
    // last_line_ has one entry for each V line, so a field with three of them comes here three
    // times. The first call does the work, and a finding on the total length stands at the field's
    // first V line.
    if (rules.done) return;
    rules.done = true;
    if (field_of(f).rules.size() > kMaxRulesLength) {
      add(line, 1, "the rules of field " + std::to_string(f) + " run to " +
                       std::to_string(field_of(f).rules.size()) +
                       " characters: the programs keep 200");
    }
    if (!rules.has_default) return;
    const std::string& value = rules.default_value;
    const long n = rules.default_line;
    const long column = rules.default_column;
    if (rules.upper && is_text(f) && upper_case(value) != value) {
      add(n, column, "the default \"" + value + "\" has small letters, and the field is upper");
    }
    if (!rules.values.empty() &&
        std::none_of(rules.values.begin(), rules.values.end(), [&](const std::string& v) {
          // Text must match exactly, including its letter case. Numbers are compared by value, so
          // a default of 1.5 matches a listed 1.50; a listed value that is no number matches
          // nothing.
          if (is_text(f)) return v == value;
          const RuleNumber a = read_number(v), b = read_number(value);
          return a.valid && b.valid && a.value == b.value;
        })) {
      add(n, column, "the default \"" + value + "\" is none of the field's values");
    }
    if (!is_text(f)) {
      const RuleNumber number = read_number(value);
      if (rules.range && (number.value < rules.low || number.value > rules.high)) {
        add(n, column, "the default \"" + value + "\" is outside the field's range");
      }
      // Zero is let through as a default, though it is no day of the calendar.
      if (!rules.date.empty() && number.value != 0 && !is_calendar_day(value, rules.date)) {
        add(n, column, "the default \"" + value + "\" is no day of the calendar (" + rules.date + ")");
      }
    }
  }

  // The order must be one of kDateOrders, so that each letter is found. For YYYYMMDD, "20240230"
  // gives day 30 of month 2, and 30 is above 28 + 1 in the leap year 2024, so the answer is false.
  static bool is_calendar_day(const std::string& value, const std::string& order) {
    std::string digits = value;
    if (digits.size() > order.size() || digits.find_first_not_of("0123456789") != std::string::npos) {
      return false;
    }
    // Leading zeros may be left out of a number, so they are put back before cutting: "1022024" as
    // DDMMYYYY becomes "01022024", the first of February 2024.
    digits.insert(0, order.size() - digits.size(), '0');
    auto part = [&](char symbol) {
      // The run of equal letters in the order gives the place and length of the part in the
      // digits.
      const size_t first = order.find(symbol);
      const size_t length = order.find_last_of(symbol) - first + 1;
      return std::stoi(digits.substr(first, length));
    };
    int year = part('Y');
    // Two-digit years are taken as 2000 to 2099, so year 00 is 2000, a leap year, and does not
    // fail the test for year 0 below.
    if (order.size() == 6) year += 2000;
    const int month = part('M');
    const int day = part('D');
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month is checked before it is used as an index into kDays.
    if (year == 0 || month < 1 || month > 12 || day < 1) return false;
    const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
    return day <= kDays[month - 1] + (month == 2 && leap ? 1 : 0);
  }

  // What the V lines of one field add up to. Each line adds to the same entry, so the rules may be
  // spread over several lines.
  struct FieldRules {
    bool required = false, upper = false, range = false, has_default = false, done = false;
    double low = 0, high = 0;
    std::string date;
    std::vector<std::string> values;
    std::string default_value;
    long default_line = 0, default_column = 0;
  };

  const TemplateCheck& check_;
  std::vector<Diagnostic> out_;
  // Indexed by field number. Fields count from 1, hence the extra entry, and run passes on no
  // field above kFieldCapacity, which keeps the index inside the array.
  std::array<FieldRules, kFieldCapacity + 1> rules_{};
  std::vector<std::pair<int, long>> last_line_;  // (field, line) of each V line
};

}  // namespace

std::vector<Diagnostic> check_field_rules(const TemplateCheck& check) {
  // The checker lives only for this call, and the returned diagnostics hold their own copies of
  // the lines.
  return RulesChecker(check).run();
}

}  // namespace qm
