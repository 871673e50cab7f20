/*
 * Compares two sides, each a template state with a skeleton text, and words their differences for
 * a person. The four comparisons append to one Changes in a fixed order: fields, drawn texts,
 * entries, skeleton. A Change carries its sentence and marks, which are pieces of text to look for
 * in program lines before and after; explain_conflict uses them to choose the sentences that suit
 * a conflict. Names that went out of use are also kept in gone, which gone_name_used searches for
 * in a given line. Both template maps need a non-null state, as it is dereferenced unchecked.
 */
#include "merge/changes.h"

#include <cctype>
#include <map>

#include "generate/skeleton_lines.h"
#include "template/entry_keys.h"

namespace qm {

namespace {

// The characters that continue a COBOL word here, so "NAME" ends before a blank or a full stop but
// not before "-1". The cast keeps negative char values away from isalnum, where they are
// undefined.
bool word_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '_';
}

// Only spaces are cut, not tabs; a text of nothing but spaces gives an empty string.
std::string trimmed(std::string_view text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  const size_t last = text.find_last_not_of(' ');
  return std::string(text.substr(first, last - first + 1));
}

// " 12" gives 12. Blank text, text without a leading number and a number too large for int all
// give 0, which row_line treats as an unknown row.
int number_in(const Text& text) {
  const std::string digits = trimmed(text);
  if (digits.empty()) return 0;
  try {
    return std::stoi(digits);
  } catch (...) {
    return 0;
  }
}

// A line of 0 or less stands for an unknown place and leaves just the file name, so callers can
// pass on a failed lookup as it is.
std::string at(const std::string& file, long line) {
  return line > 0 ? file + ":" + std::to_string(line) : file;
}

// A picture as a person reads it: a run of more than three of one character
// as "X(30)".
std::string short_picture(const Text& picture) {
  // "XXXXX99" becomes "X(5)99": the run of five is folded, the run of two is copied. Since j
  // always ends beyond i, each round moves forward.
  std::string out;
  for (size_t i = 0; i < picture.size();) {
    size_t j = i;
    while (j < picture.size() && picture[j] == picture[i]) ++j;
    if (j - i > 3) {
      out += picture[i];
      out += "(" + std::to_string(j - i) + ")";
    } else {
      out.append(picture, i, j - i);
    }
    i = j;
  }
  return out;
}

// The true makes mark_fits require that the word ends where the name ends, so a mark for "NAME"
// does not fit "NAMES".
Mark word_mark(const std::string& text) { return Mark{{text}, true}; }

// The layout line that drew a row.
long row_line(const TemplateMap& check, const Text& row_text) {
  // row_lines is indexed by the row number itself, so slot 0 is never read; a row outside the
  // table gives 0, and the report then names the file alone.
  const int row = number_in(row_text);
  return row >= 1 && static_cast<size_t>(row) < check.row_lines.size()
             ? check.row_lines[static_cast<size_t>(row)]
             : 0;
}

long name_line(const TemplateMap& check, int field) {
  return field >= 1 && static_cast<size_t>(field) < check.name_lines.size()
             ? check.name_lines[static_cast<size_t>(field)]
             : 0;
}

std::string where(const Text& row_text, const Text& column_text) {
  return "row " + std::to_string(number_in(row_text)) + ", column " +
         std::to_string(number_in(column_text));
}

// The named fields, by name (the first of a name).
std::map<std::string, int> fields_by_name(const GeneratorState& state) {
  std::map<std::string, int> names;
  // Counting down lets the lowest index overwrite the others: if fields 2 and 5 share a name, the
  // map ends with 2. An empty name gets an entry too, so callers skip it themselves.
  for (int i = state.field_count; i >= 1; --i) names[state.field(i).name] = i;
  return names;
}

void compare_fields(const TemplateMap& old_check, const TemplateMap& new_check,
                    Changes* changes) {
  const GeneratorState& before = *old_check.state;
  const GeneratorState& now = *new_check.state;
  const std::map<std::string, int> old_names = fields_by_name(before);
  const std::map<std::string, int> new_names = fields_by_name(now);
  for (int i = 1; i <= now.field_count; ++i) {
    const ScreenField& field = now.field(i);
    // Only the first field of each name is compared; later duplicates are passed over. The at()
    // cannot throw, because new_names was built from these same fields.
    if (field.name.empty() || new_names.at(field.name) != i) continue;
    const auto old_entry = old_names.find(field.name);
    if (old_entry == old_names.end()) {
      changes->list.push_back(Change{"field " + field.name + " (" + short_picture(field.picture) +
                                         ") added at " + where(field.row_text, field.column_text) +
                                         " (" + at(new_check.file, name_line(new_check, i)) + ")",
                                     {},
                                     {word_mark(field.name)}});
      continue;
    }
    // Picture, place and help text are tested one by one, so a single field can add up to three
    // changes.
    const int o = old_entry->second;
    const ScreenField& old_field = before.field(o);
    if (old_field.picture != field.picture) {
      changes->list.push_back(Change{"field " + field.name + ": picture " +
                                         short_picture(old_field.picture) + " became " +
                                         short_picture(field.picture) + " (" +
                                         at(new_check.file, row_line(new_check, field.row_text)) +
                                         ")",
                                     {word_mark(field.name)},
                                     {word_mark(field.name)}});
    }
    if (old_field.row_text != field.row_text || old_field.column_text != field.column_text) {
      changes->list.push_back(Change{
          "field " + field.name + " moved from " +
              where(old_field.row_text, old_field.column_text) + " to " +
              where(field.row_text, field.column_text) + " (" +
              at(new_check.file, row_line(new_check, field.row_text)) + ")",
          {word_mark(field.name)},
          {word_mark(field.name)}});
    }
    const Text& old_help = before.second_name(o);
    const Text& help = now.second_name(i);
    if (old_help != help) {
      // The line table may be shorter than the field list; 0 then leaves the line number out of
      // the sentence.
      const long line = static_cast<size_t>(i) < new_check.second_name_lines.size()
                            ? new_check.second_name_lines[static_cast<size_t>(i)]
                            : 0;
      Change change{"second name (help text) of field " + field.name + " changed (" +
                        at(new_check.file, line) + ")",
                    {},
                    {}};
      // An empty text must give no mark: as a plain piece it would be found at the start of any
      // line and so fit every conflict.
      if (!old_help.empty()) change.before.push_back(Mark{{old_help}, false});
      if (!help.empty()) change.now.push_back(Mark{{help}, false});
      changes->list.push_back(std::move(change));
    }
  }
  // The reverse pass finds names that only the old side has. A renamed field therefore shows up
  // twice, as added under the new name and removed under the old.
  for (int o = 1; o <= before.field_count; ++o) {
    const ScreenField& old_field = before.field(o);
    if (old_field.name.empty() || old_names.at(old_field.name) != o) continue;
    if (new_names.count(old_field.name) != 0) continue;
    const std::string description =
        "field " + old_field.name + " removed (" + at(old_check.file, name_line(old_check, o)) +
        ")";
    changes->list.push_back(Change{description, {word_mark(old_field.name)}, {}});
    changes->gone.push_back(GoneName{old_field.name, description});
  }
}

struct Drawn {
  Text text;
  Text row_text;
  Text column_text;
  // Set once the text has found its partner, so that no text is paired twice; those still false at
  // the end were added or removed.
  bool matched = false;
};

std::vector<Drawn> drawn_texts(const GeneratorState& state) {
  std::vector<Drawn> texts;
  for (int i = 1; i <= state.literal_count; ++i) {
    const ScreenLiteral& literal = state.literal(i);
    texts.push_back(Drawn{literal.text, literal.row_text, literal.column_text});
  }
  return texts;
}

void compare_texts(const TemplateMap& old_check, const TemplateMap& new_check,
                   Changes* changes) {
  std::vector<Drawn> before = drawn_texts(*old_check.state);
  std::vector<Drawn> now = drawn_texts(*new_check.state);
  auto pair_up = [&](bool same_place) {
    for (Drawn& n : now) {
      if (n.matched) continue;
      for (Drawn& b : before) {
        if (b.matched) continue;
        // A text moved may take other blanks up to its field.
        if (same_place ? b.text != n.text || b.row_text != n.row_text ||
                             b.column_text != n.column_text
                       : trimmed(b.text) != trimmed(n.text)) {
          continue;
        }
        // Both sides are marked together and the inner loop is left, which keeps the pairing one
        // to one even when the same text is drawn several times.
        b.matched = n.matched = true;
        if (!same_place) {
          // The sentence shows the trimmed text, while the marks keep its blanks and add double
          // quotes, so they fit only a line that holds the text in that form.
          changes->list.push_back(Change{
              "text \"" + trimmed(n.text) + "\" moved from " + where(b.row_text, b.column_text) +
                  " to " + where(n.row_text, n.column_text) + " (" +
                  at(new_check.file, row_line(new_check, n.row_text)) + ")",
              {Mark{{"\"" + b.text + "\""}, false}},
              {Mark{{"\"" + n.text + "\""}, false}}});
        }
        break;
      }
    }
  };
  // Exact pairs go first so that an unmoved text keeps its partner. With "Name:" on rows 3 and 5
  // before and on rows 5 and 7 now, row 5 pairs with row 5 and one move is reported, from 3 to 7;
  // the looser pass alone would report two.
  pair_up(true);
  pair_up(false);
  for (const Drawn& n : now) {
    if (n.matched) continue;
    changes->list.push_back(Change{"text \"" + trimmed(n.text) + "\" added at " +
                                       where(n.row_text, n.column_text) + " (" +
                                       at(new_check.file, row_line(new_check, n.row_text)) + ")",
                                   {},
                                   {Mark{{"\"" + n.text + "\""}, false}}});
  }
  for (const Drawn& b : before) {
    if (b.matched) continue;
    changes->list.push_back(Change{"text \"" + trimmed(b.text) + "\" removed from " +
                                       where(b.row_text, b.column_text) + " (" +
                                       at(old_check.file, row_line(old_check, b.row_text)) + ")",
                                   {Mark{{"\"" + b.text + "\""}, false}},
                                   {}});
  }
}

void compare_entries(const TemplateMap& old_check, const TemplateMap& new_check,
                     Changes* changes) {
  const Entries& before = old_check.state->entries;
  const Entries& now = new_check.state->entries;
  // The place given is in the new template, even for an entry that was emptied. The cast keeps the
  // index from going negative.
  auto line_of = [&](char key) {
    return at(new_check.file, new_check.entry_lines[static_cast<unsigned char>(key)]);
  };
  for (const EntryKey& row : kEntryKeys) {
    if (row.text == nullptr) continue;  // P holds a number, which the fields show
    const char key = row.key;
    // row.text is a pointer to a member of Entries, so the same table row picks out the matching
    // entry on both sides.
    const Text& old_value = before.*row.text;
    const Text& value = now.*row.text;
    if (old_value == value) continue;
    std::string description = std::string("entry ") + key + " ";
    if (value.empty()) {
      description += "emptied (was " + old_value + ")";
    } else if (old_value.empty()) {
      description += "set to " + value;
    } else {
      description += "changed from " + old_value + " to " + value;
    }
    Change change{description + " (" + line_of(key) + ")", {}, {}};
    if (!old_value.empty()) change.before.push_back(word_mark(old_value));
    if (!value.empty()) change.now.push_back(word_mark(value));
    changes->list.push_back(change);
    // The old value of A or R counts as gone whether the entry was emptied or given another value;
    // the other keys add nothing to gone.
    if ((key == 'A' || key == 'R') && !old_value.empty()) {
      changes->gone.push_back(GoneName{old_value, change.description});
    }
  }
  // This change has no marks, so any_fits never picks it; explain_conflict can show it only when
  // no change fits and all are listed.
  if (before.entry_P != now.entry_P) {
    changes->list.push_back(Change{"entry P (the key fields) changed from " +
                                       trimmed(number_text(before.entry_P)) + " to " +
                                       trimmed(number_text(now.entry_P)) + " (" + line_of('P') +
                                       ")",
                                   {},
                                   {}});
  }
}

// What of a skeleton line shows in the program: its text between the
// macros; nothing for a directive line, or one too short to tell apart.
std::vector<Mark> skeleton_marks(std::string_view line) {
  // The conditional mark is taken off first, so that the test for a leading blank sees the line
  // behind it.
  if (is_conditional_line(line)) line.remove_prefix(kConditionalMark.size());
  if (line.empty() || line[0] != ' ') return {};
  Mark mark;
  size_t length = 0;
  size_t start = 0;
  for (size_t i = 0; i < line.size(); ++i) {
    // A macro is three characters, one between two ampersands. " MOVE &A& TO X" gives the pieces
    // "MOVE" and "TO X", with a length of 8.
    if (line[i] != '&' || i + 2 >= line.size() || line[i + 2] != '&') continue;
    const std::string piece = trimmed(line.substr(start, i - start));
    if (!piece.empty()) mark.pieces.push_back(piece);
    length += piece.size();
    start = i + 3;
    // Together with the loop's own step this resumes just behind the macro, at start, so its
    // closing ampersand cannot open another one.
    i += 2;
  }
  const std::string piece = trimmed(line.substr(start));
  if (!piece.empty()) mark.pieces.push_back(piece);
  length += piece.size();
  // The length counts the trimmed pieces only: " &A& TO" comes to 2 and gives no mark, as it would
  // fit too many unrelated lines.
  if (length < 6) return {};
  return {mark};
}

std::string line_range(const std::string& file, long start, long count) {
  // The end is inclusive: start 10 with count 3 gives "10-12" behind the file name.
  if (count <= 1) return at(file, start);
  return at(file, start) + "-" + std::to_string(start + count - 1);
}

void compare_skeletons(const SideFiles& before, const SideFiles& now, Changes* changes) {
  if (before.skeleton == now.skeleton) return;
  const std::vector<std::string_view> old_lines = split_lines(before.skeleton);
  const std::vector<std::string_view> new_lines = split_lines(now.skeleton);
  const LineDiff diff = diff_lines(before.skeleton, now.skeleton);
  for (const Hunk& hunk : diff.hunks) {
    Change change;
    // With no new lines, new_start serves as the line after which the old ones stood, as the
    // sentence puts it.
    if (hunk.new_count == 0) {
      change.description = "skeleton lines " + line_range(before.skeleton_name, hunk.old_start,
                                                          hunk.old_count) +
                           " removed (after " + at(now.skeleton_name, hunk.new_start) + ")";
    } else if (hunk.old_count == 0) {
      change.description = "skeleton lines " +
                           line_range(now.skeleton_name, hunk.new_start, hunk.new_count) +
                           " added";
    } else {
      change.description = "skeleton " +
                           line_range(now.skeleton_name, hunk.new_start, hunk.new_count) +
                           " changed (was " +
                           line_range(before.skeleton_name, hunk.old_start, hunk.old_count) + ")";
    }
    for (long i = 0; i < hunk.old_count; ++i) {
      const size_t n = static_cast<size_t>(hunk.old_start + i);
      // Hunk lines count from 1 and the vector from 0. The test also rejects a negative sum, which
      // becomes a huge size_t.
      if (n < 1 || n > old_lines.size()) continue;
      for (Mark& mark : skeleton_marks(old_lines[n - 1])) change.before.push_back(std::move(mark));
    }
    for (long i = 0; i < hunk.new_count; ++i) {
      const size_t n = static_cast<size_t>(hunk.new_start + i);
      if (n < 1 || n > new_lines.size()) continue;
      for (Mark& mark : skeleton_marks(new_lines[n - 1])) change.now.push_back(std::move(mark));
    }
    changes->list.push_back(std::move(change));
  }
}

bool any_fits(const std::vector<Mark>& marks, const std::vector<std::string>& lines) {
  for (const Mark& mark : marks) {
    for (const std::string& line : lines) {
      if (mark_fits(mark, line)) return true;
    }
  }
  return false;
}

// The place of word in line at or after from, as a whole COBOL word when
// whole; npos when there is none. Case is not compared.
size_t find_word(std::string_view line, std::string_view word, size_t from, bool before_too) {
  // An empty word would match at every position, so it is refused here.
  if (word.empty()) return std::string_view::npos;
  // Written as a sum because line.size() - word.size() would wrap round for a word longer than the
  // line.
  for (size_t pos = from; pos + word.size() <= line.size(); ++pos) {
    bool same = true;
    for (size_t k = 0; k < word.size() && same; ++k) {
      same = std::toupper(static_cast<unsigned char>(line[pos + k])) ==
             std::toupper(static_cast<unsigned char>(word[k]));
    }
    if (!same) continue;
    const size_t end = pos + word.size();
    // The boundary matters only if the word itself ends in a word character; a word ending in a
    // full stop may be followed by anything.
    if (end < line.size() && word_char(line[end]) && word_char(word.back())) continue;
    // Without before_too a prefix is allowed: "NAME" is then found in "WS-NAME", but not when
    // before_too is true.
    if (before_too && pos > 0 && word_char(line[pos - 1]) && word_char(word.front())) continue;
    return pos;
  }
  return std::string_view::npos;
}

}  // namespace

bool mark_fits(const Mark& mark, std::string_view line) {
  size_t from = 0;
  for (size_t i = 0; i < mark.pieces.size(); ++i) {
    const std::string& piece = mark.pieces[i];
    size_t found;
    // Just the last piece needs a word end, and what stands before it is not tested. Earlier
    // pieces are plain, case-sensitive searches.
    if (mark.word && i + 1 == mark.pieces.size()) {
      found = find_word(line, piece, from, false);
    } else {
      found = line.find(piece, from);
    }
    if (found == std::string_view::npos) return false;
    // The next search begins behind this piece, so the pieces must appear in order and may not
    // overlap.
    from = found + piece.size();
  }
  // A mark without pieces fits nothing, rather than everything.
  return !mark.pieces.empty();
}

Changes find_changes(const SideFiles& before, const SideFiles& now) {
  Changes changes;
  compare_fields(*before.template_check, *now.template_check, &changes);
  compare_texts(*before.template_check, *now.template_check, &changes);
  compare_entries(*before.template_check, *now.template_check, &changes);
  compare_skeletons(before, now, &changes);
  return changes;
}

std::string explain_conflict(const Conflict& conflict, const Changes& changes) {
  // These point into changes.list, which is const here and so stays in place until the text is
  // built.
  std::vector<const Change*> shown;
  for (const Change& change : changes.list) {
    // Old marks are tried on the old lines and new marks on the new ones; a fit on either side is
    // enough.
    if (any_fits(change.before, conflict.before) || any_fits(change.now, conflict.now)) {
      shown.push_back(&change);
    }
  }
  std::string text;
  const bool guessed = shown.empty();
  // When no mark fits, every change is a candidate and the text says so; a lone candidate is given
  // without that lead.
  if (guessed) {
    for (const Change& change : changes.list) shown.push_back(&change);
    if (shown.empty()) return "the generation changed these lines";
    if (shown.size() > 1) text = "these lines changed with one of: ";
  }
  constexpr size_t kMost = 3;
  for (size_t i = 0; i < shown.size() && i < kMost; ++i) {
    if (i > 0) text += "; ";
    text += shown[i]->description;
  }
  // Five changes print three sentences and "; and 2 more changes"; four print "; and 1 more
  // change".
  if (shown.size() > kMost) {
    text += "; and " + std::to_string(shown.size() - kMost) + " more change" +
            (shown.size() - kMost == 1 ? "" : "s");
  }
  return text;
}

std::vector<SharedField> shared_fields(const TemplateMap& before, const TemplateMap& now) {
  const std::map<std::string, int> old_names = fields_by_name(*before.state);
  const std::map<std::string, int> new_names = fields_by_name(*now.state);
  std::vector<SharedField> shared;
  for (int i = 1; i <= now.state->field_count; ++i) {
    const std::string& name = now.state->field(i).name;
    if (name.empty() || new_names.at(name) != i) continue;
    const auto old_entry = old_names.find(name);
    // A name has to exist on both sides to be shared; the result follows the field order of the
    // new template and gives both places.
    if (old_entry == old_names.end()) continue;
    shared.push_back(SharedField{name, name + " (" +
                                           at(before.file, name_line(before, old_entry->second)) +
                                           ", " + at(now.file, name_line(now, i)) + ")"});
  }
  return shared;
}

// The result points into changes, so it is valid only as long as that object is alive and
// unaltered; null means that no gone name was found.
const GoneName* gone_name_used(std::string_view line, const Changes& changes) {
  // A comment line of COBOL's fixed form may name anything.
  if (line.size() >= 7 && (line[6] == '*' || line[6] == '/')) return nullptr;
  for (const GoneName& gone : changes.gone) {
    // Both word ends are tested here, unlike in mark_fits, so a gone "NAME" is not reported for a
    // line that uses "CUST-NAME".
    if (find_word(line, gone.name, 0, true) != std::string_view::npos) return &gone;
  }
  return nullptr;
}

}  // namespace qm
