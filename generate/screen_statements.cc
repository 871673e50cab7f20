// Screen statements: the DISPLAY statements that paint the drawn screen and blank its fields.
#include "generate/generate.h"

#include <string_view>

#include "generate/provenance.h"

#include "text/line_file.h"
#include "text/text.h"

namespace qm {
namespace {

// Every generated statement starts in column 12.
constexpr std::string_view kStatementIndent = "           ";  // 11 blanks

}  // namespace

void write_literal_displays(const GeneratorState& state, OutputLineFile& output, ProvenanceLog* log,
                            long directive_line) {
  Text line;
  for (int i = 1; i <= state.literal_count; ++i) {
    const ScreenLiteral& literal = state.literal(i);
    line.assign(kStatementIndent);
    line += "DISPLAY \"";
    line += literal.text;  // written as it stands: a quotation mark is not doubled
    line += "\" LINE ";
    line += literal.row_text;
    line += " POSITION ";
    line += literal.column_text;
    line += " LOW.";
    output.put_line(line);
    if (log != nullptr) {
      log->add(output.line_number(), 1, LineOrigin{LineOrigin::Kind::Literal, directive_line, i, 0});
    }
  }
}

void write_field_blankings(const GeneratorState& state, OutputLineFile& output, ProvenanceLog* log,
                           long directive_line) {
  Text line;
  // Field 1 is never blanked; the statements form one sentence.
  for (int i = 2; i <= state.field_count; ++i) {
    const ScreenField& field = state.field(i);
    line.assign(kStatementIndent);
    line += "DISPLAY ALL SPACES SIZE";
    line += number_text(static_cast<Number>(field.length));
    line += " LINE ";
    line += field.row_text;
    line += " POSITION ";
    line += field.column_text;
    if (i == state.field_count) line += '.';
    output.put_line(line);
    if (log != nullptr) {
      log->add(output.line_number(), 1, LineOrigin{LineOrigin::Kind::Blanking, directive_line, i, 0});
    }
  }
}

}  // namespace qm
