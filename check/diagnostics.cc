// Diagnostics of the check tool and their printing.
#include "check/diagnostics.h"

#include <algorithm>
#include <string>
#include <utility>

#include "text/cp437.h"
#include "text/fatal_error.h"
#include "text/line_file.h"

namespace qm {

// Builds findings that carry a copy of their source line and prints them as place, severity and
// message, with a caret under the column. format_diagnostic hands an empty string to
// append_diagnostic, which writes one finding and then calls itself for the notes, so notes can
// nest. The printer works from the diagnostic alone, so the file's lines are not needed again
// after make_diagnostic. Caret and text agree because shown_text gives one column for each byte.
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
      // With 300 characters and column 201, caret is 200 and start 140; characters 140 to 259 are
      // shown, with dots on both sides.
      const size_t start = caret > kShownBefore ? caret - kShownBefore : 0;
      if (start > 0) before = "...";
      if (start + kShownWidth < source.size()) after = "...";
      source = source.substr(start, kShownWidth);
      // The caret moves with the cut and past the leading dots: 200 - 140 + 3 = 63 blanks before
      // it.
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
  // Notes marked as details are dropped here together with their own notes; the verbose flag is
  // passed down unchanged, so each level decides the same way.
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
  // The sort must be stable: findings at the same place stay in the order they were added. File
  // names are not compared.
  std::stable_sort(diagnostics->begin(), diagnostics->end(),
                   [](const Diagnostic& a, const Diagnostic& b) {
                     if (a.line != b.line) return a.line < b.line;
                     return a.column < b.column;
                   });
}

}  // namespace qm
