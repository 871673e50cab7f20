// The findings of the check tool, and their printing.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "text/input_line_file.h"  // read_lines
#include "text/text.h"

namespace qm {

enum class Severity { Error, Warning, Note };

// A change the diagnostic suggests, as it would be made in the file: the
// characters from column (from 1) on the line, length of them, replaced.
struct Fix {
  long line = 0;
  long column = 0;
  long length = 0;
  std::string replacement;
};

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
  std::optional<Fix> fix;         // a suggestion that can be made as it stands
};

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

// One byte of a template or skeleton as one column of the terminal: ASCII
// as it is, a tab as a blank (so that the caret keeps its column), any other
// byte as its code page 437 glyph.
void append_shown_byte(std::string& out, unsigned char code);
// Each byte of the text so.
std::string shown_text(std::string_view text);

}  // namespace qm
