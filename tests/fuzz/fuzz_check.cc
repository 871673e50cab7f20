// Fuzz target: quellmark-check on an arbitrary template and skeleton: the
// diagnostics of both, the screen preview and the tables, as the tool
// prints them. Input as for fuzz_generation: the template, the separator
// and the skeleton (without the separator, the template alone).
//
// The check's promise is held too: when it finds no error in a template
// and skeleton, the generation from them succeeds.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "generate/generate.h"
#include "check/preview.h"
#include "check/skeleton_check.h"
#include "check/template_check.h"
#include "text/fatal_error.h"
#include "text/line_file.h"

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

  // The skeleton's declarations first, as the tool reads them.
  const std::string skeleton_text(cut == std::string_view::npos ? "" : input.substr(cut + kSeparator.size()));
  std::vector<qm::Diagnostic> diagnostics;
  const qm::SkeletonRules rules = qm::read_skeleton_rules(skeleton_text, "RMCBL-I.QVX", &diagnostics);
  const qm::TemplateCheck check = qm::check_template(template_text, "t.txt", qm::template_rules(rules, nullptr));
  check_places(check.diagnostics, "t.txt", check.lines.size());
  std::string out = qm::render_screen(check, size % 2 == 0);
  out += qm::render_field_table(check);
  out += qm::render_entry_table(check);
  for (const qm::Diagnostic& d : check.diagnostics) out += qm::format_diagnostic(d, size % 3 == 0);

  if (cut != std::string_view::npos) {
    const std::vector<qm::Diagnostic> scanned = qm::check_skeleton(
        skeleton_text, "RMCBL-I.QVX", *check.state, check.complete, qm::required_keys(rules));
    diagnostics.insert(diagnostics.end(), scanned.begin(), scanned.end());
    check_places(diagnostics, "RMCBL-I.QVX", qm::read_lines(skeleton_text).size());
    const std::vector<qm::Diagnostic> held =
        qm::check_skeleton_rules(rules, check, "RMCBL-I.QVX", qm::read_lines(skeleton_text));
    diagnostics.insert(diagnostics.end(), held.begin(), held.end());
    qm::sort_diagnostics(&diagnostics);
    bool passed = check.complete;
    for (const std::vector<qm::Diagnostic>* list : {&check.diagnostics, static_cast<const std::vector<qm::Diagnostic>*>(&diagnostics)}) {
      for (const qm::Diagnostic& d : *list) passed = passed && d.severity != qm::Severity::Error;
    }
    if (passed) {
      qm::GeneratorState state = *check.state;
      std::string program;
      try {
        auto skeleton = qm::InputLineFile::from_text(skeleton_text, "RMCBL-I.QVX");
        auto output = qm::OutputLineFile::to_text(&program);
        qm::dispatch_skeleton(&state, *skeleton, *output);
        output->close();
      } catch (const qm::FatalError& error) {
        fault("the check passed, the generation failed", error.message());
      }
    }
    for (const qm::Diagnostic& d : diagnostics) out += qm::format_diagnostic(d, false);
  }
  if (out.empty()) fault("nothing printed", "");
  return 0;
}
