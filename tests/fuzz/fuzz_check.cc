// Fuzz target: quellmark-check on an arbitrary template and skeleton: the
// diagnostics of both, the screen preview and the tables, as the tool
// prints them. Input as for fuzz_generation: the template, the separator
// and the skeleton (without the separator, the template alone).

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "generate/skeleton_check.h"
#include "template/template_check.h"

namespace {

constexpr std::string_view kSeparator = "<<<SKELETON>>>";

[[noreturn]] void fault(const char* what, std::string_view detail) {
  std::fprintf(stderr, "fuzz_check: %s: %.*s\n", what, static_cast<int>(detail.size()),
               detail.data());
  std::abort();
}

void check_places(const std::vector<qm::Diagnostic>& diagnostics, const std::string& file,
                  size_t line_count) {
  for (const qm::Diagnostic& d : diagnostics) {
    if (d.message.empty()) fault("diagnostic without a message", d.file);
    if (d.file != file) continue;
    if (d.line < 0 || d.column < 0) fault("diagnostic at a negative place", d.message);
    // A place may name the line just past the last (where a file ended early).
    if (static_cast<size_t>(d.line) > line_count + 1) fault("diagnostic past the end", d.message);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t cut = input.find(kSeparator);
  const std::string template_text(input.substr(0, cut));

  const qm::TemplateCheck check = qm::check_template(template_text, "t.txt");
  check_places(check.diagnostics, "t.txt", check.lines.size());
  std::string out = qm::render_screen(check, size % 2 == 0);
  out += qm::render_field_table(check);
  out += qm::render_entry_table(check);
  for (const qm::Diagnostic& d : check.diagnostics) out += qm::format_diagnostic(d, size % 3 == 0);

  if (cut != std::string_view::npos) {
    const std::string skeleton_text(input.substr(cut + kSeparator.size()));
    std::vector<qm::Diagnostic> diagnostics =
        qm::check_skeleton(skeleton_text, "RMCBL-I.QVX", *check.state, check.complete);
    check_places(diagnostics, "RMCBL-I.QVX", qm::read_lines(skeleton_text).size());
    qm::sort_diagnostics(&diagnostics);
    for (const qm::Diagnostic& d : diagnostics) out += qm::format_diagnostic(d, false);
  }
  if (out.empty()) fault("nothing printed", "");
  return 0;
}
