// The screen layout scanner: the drawn screen turned into literals and fields.
#include "template/template_passes.h"

#include <string>

#include "template/template_lines.h"
#include "text/fatal_error.h"
#include "text/line_file.h"
#include "text/text.h"

namespace qm {

namespace {

// The scan of one layout section. Rows and columns are kept as whole
// numbers and become single-precision numbers only when rendered.
class LayoutScanner {
 public:
  LayoutScanner(GeneratorState* state, InputLineFile& template_file)
      : state_(state), template_file_(template_file) {}

  // Reads lines up to and including the first one beginning "$".
  void run() {
    Text line;
    for (;;) {
      template_file_.read_line(line);
      switch (layout_line_kind(line)) {
        case LayoutLine::End:
          return;
        case LayoutLine::Comment:
          break;  // no row
        case LayoutLine::Row:
          ++current_row_;
          scan_line(line);
          break;
      }
    }
  }

 private:
  void scan_line(const Text& line) {
    const size_t length = line.size();
    // Everything after the last non-blank is trailing blanks and yields
    // nothing; knowing where they start keeps the scan linear.
    const size_t last_non_blank = line.find_last_not_of(' ');
    const size_t end = last_non_blank == std::string::npos ? 0 : last_non_blank + 1;
    pending_text_.clear();
    pending_column_ = 0;
    size_t position = 0;  // from 1; 0 before the first character
    while (position < end) {
      ++position;
      const char c = line[position - 1];
      if (c == '@') {
        position = read_screen_field(line, position);
      } else if (c == ' ' && pending_text_.empty()) {
        // Blanks before a literal only move its column.
      } else {
        pending_text_.push_back(c);
        if (pending_text_.size() == 1) pending_column_ = position;
        if (pending_text_.size() == static_cast<size_t>(kLiteralMaxLength) || position == length) {
          flush_literal();
        }
      }
    }
    if (!pending_text_.empty()) flush_literal();
  }

  void flush_literal() {
    if (state_->literal_count >= kLiteralCapacity) {
      fail(Failure::TooManyScreenLiterals,
           "Too many screen literals (at most " + std::to_string(kLiteralCapacity) + ")",
           pending_column_);
    }
    ScreenLiteral& literal = state_->literals[++state_->literal_count];
    literal.text = pending_text_;
    literal.row_text = row_text();
    literal.column_text = column_text(pending_column_);
    pending_text_.clear();
    pending_column_ = 0;
  }

  // Called at a field's opening at sign; returns the position of its
  // closing at sign.
  size_t read_screen_field(const Text& line, size_t position) {
    if (!pending_text_.empty()) flush_literal();
    const size_t column = position;
    const size_t closing = line.find('@', position);  // index of the next at sign
    if (closing == std::string::npos) {
      fail(Failure::FieldWithoutClosingAt,
           "Field without closing @ (column " + std::to_string(column) + ")", column);
    }
    if (state_->screen_field_count >= kFieldCapacity) {
      fail(Failure::TooManyFields, "Too many fields (at most " + std::to_string(kFieldCapacity) + ")",
           column);
    }
    ScreenField& field = state_->fields[++state_->screen_field_count];
    field.picture = line.substr(position, closing - position);
    field.length = static_cast<int>(field.picture.size());
    field.row_text = row_text();
    field.column_text = column_text(column);
    return closing + 1;
  }

  Text row_text() const { return number_text(static_cast<Number>(current_row_)); }
  static Text column_text(size_t column) { return number_text(static_cast<Number>(column)); }

  // A fault of the template's own making, placed at the line being scanned.
  [[noreturn]] void fail(Failure kind, const std::string& message, size_t column) const {
    throw FatalError(kind, message, template_file_.name(), template_file_.line_number(),
                     static_cast<long>(column));
  }

  GeneratorState* state_;
  InputLineFile& template_file_;
  long current_row_ = 0;
  Text pending_text_;
  size_t pending_column_ = 0;
};

}  // namespace

void read_screen_layout(GeneratorState* state, InputLineFile& template_file) {
  LayoutScanner(state, template_file).run();
}

}  // namespace qm
