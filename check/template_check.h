// Template diagnostics and the preview of the screen a template draws (quellmark-check).
#pragma once

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "template/generator_state.h"
#include "text/text.h"

namespace qm {

enum class Severity { Error, Warning, Note };

// One finding, in the shape editors and build tools parse:
// file:line:column: error|warning|note: message.
struct Diagnostic {
  Severity severity = Severity::Error;
  std::string file;
  long line = 0;    // from 1; 0 for the file as a whole
  long column = 0;  // from 1; 0 for the line as a whole
  std::string message;
  Text source;                    // the line as read, shown with a caret under the column
  std::vector<Diagnostic> notes;  // printed right after it
  bool verbose_notes = false;     // the notes are details, printed only when asked
};

// The lines of a file exactly as the generator's line reading delivers them.
// Stops before a line that the reading refuses (longer than a text may be);
// *refused, when given, is then set to that line's number.
std::vector<Text> read_lines(const std::string& data, long* refused = nullptr);

// A diagnostic at a line (from 1) of a file whose lines are given; the line's
// text is kept for the caret.
Diagnostic make_diagnostic(Severity severity, const std::string& file,
                           const std::vector<Text>& lines, long line, long column,
                           std::string message);

// The diagnostic, its line with a caret under the column, and its notes, each
// line ended by "\n". colour: ANSI bold, red and yellow.
std::string format_diagnostic(const Diagnostic& diagnostic, bool colour);
// The same; without verbose, the notes of a diagnostic marked verbose_notes
// are left out.
std::string format_diagnostic(const Diagnostic& diagnostic, bool colour, bool verbose);

// Sorts by line and column, keeping the order of equal places.
void sort_diagnostics(std::vector<Diagnostic>* diagnostics);

// A COBOL picture as the generated program gets it after "PIC".
struct PictureCheck {
  std::string error;      // empty when the picture is sound
  size_t error_index = 0;  // index in the picture of the faulty character
  int width = 0;           // characters the field takes on the screen
  std::string shown;       // those characters: the symbols with their counts written out
};
PictureCheck check_picture(std::string_view picture);

// Why a text is not a COBOL user-defined word (empty when it is one), and the
// index of the character at fault.
struct WordCheck {
  std::string error;
  size_t error_index = 0;
};
WordCheck check_cobol_word(std::string_view word);
// Compared without regard to case, as COBOL does.
bool is_reserved_word(std::string_view word);

// Everything the check learnt of one template.
struct TemplateCheck {
  std::string file;
  std::vector<Text> lines;  // as read; lines[0] is line 1
  // The state the template passes filled, as Quellmark would have it.
  std::unique_ptr<GeneratorState> state = std::make_unique<GeneratorState>();
  bool complete = false;  // every pass ran to the end of the template

  // Where things stand in the template (line numbers from 1, 0 when none).
  std::vector<long> row_lines{0};           // [row]: the layout line of that row
  std::vector<long> name_lines{0};          // [field]: its "N" line
  std::vector<long> second_name_lines{0};   // [entry]: its "X" line
  std::array<long, 256> entry_lines{};      // [key]: the last line that set it
  long layout_end = 0;                      // the "$" line that ends the layout
  long list_end = 0;                        // the "$" line that ends the field list

  std::vector<PictureCheck> pictures{PictureCheck{}};  // [field], drawn fields
  std::vector<Diagnostic> diagnostics;                 // sorted by place
};

// Reads the template with Quellmark's own passes and collects what is wrong
// or doubtful in it. A failure that stops Quellmark becomes an error at its
// place; where the failure can be passed over (a field without its closing
// at sign, a "P" value that is no number), the check goes on past it.
TemplateCheck check_template(const std::string& data, const std::string& file);

// The pictures that a skeleton which has every value typed as text, and
// reads the picture at run time, cannot take as input: insertion characters
// (B, 0, /) and scaling (P). One error per such field, at the character.
std::vector<Diagnostic> check_input_pictures(const TemplateCheck& check);
// The same for the picture symbols given (capitals; "PB0/" is the set
// above), as a skeleton declares them.
std::vector<Diagnostic> check_refused_symbols(const TemplateCheck& check, std::string_view symbols);

// The 80 x 25 screen the generated program paints: a column ruler, row
// numbers, the literals, each field as the characters of its picture, and
// the numbers of the fields of each row to the right. colour: fields in
// reverse video.
std::string render_screen(const TemplateCheck& check, bool colour);
// The table of the fields: number, name, picture, length, width, row,
// column, kind, key, second name.
std::string render_field_table(const TemplateCheck& check);
// The twelve entries, with the line that set each.
std::string render_entry_table(const TemplateCheck& check);

// Screen size of the generated program.
inline constexpr int kScreenRows = 25;
inline constexpr int kScreenColumns = 80;

}  // namespace qm
