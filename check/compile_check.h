// The compile check of quellmark-check: a generated program compiled with the
// skeleton's own command, each compiler message placed where it came from.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "generate/provenance.h"
#include "check/skeleton_check.h"
#include "check/template_check.h"

namespace qm {

// One message of the compiler: "FILE:LINE: error|warning|note: MESSAGE".
struct CompilerMessage {
  long line = 0;  // of the generated program
  Severity severity = Severity::Error;
  std::string message;
};

// The messages about source_name in a compiler's output; other lines are
// skipped.
std::vector<CompilerMessage> parse_compiler_output(const std::string& output,
                                                   const std::string& source_name);

// A compiler message at its origin: the template line and column of the value
// that the generated line holds (a field's picture, name or help text, an
// entry, a drawn literal), else the skeleton line it was written from; the
// generated line follows as a note, and the skeleton line too when the
// origin is in the template.
Diagnostic place_compiler_message(const CompilerMessage& message, const TemplateCheck& check,
                                  const std::string& skeleton_file,
                                  const std::vector<Text>& skeleton_lines,
                                  const std::vector<Text>& program_lines,
                                  const std::string& program_name, const ProvenanceLog& log);

// The outcome of compile_generated.
struct CompileRun {
  bool ran = false;           // false: skipped, skipped_reason says why
  std::string skipped_reason;
  int status = 0;             // the command's exit status
  std::string output;         // what it printed, standard error and output together
  std::vector<Diagnostic> diagnostics;
};

// Generates the program into a temporary directory (removed again) with the
// template's state, runs the skeleton's compile command there and places its
// messages. The command's first word is looked for beside the skeleton, then
// in extra_directory (when not empty), then on the PATH; the compile is
// skipped when it or a declared compiler is not found.
CompileRun compile_generated(const SkeletonRules& rules, const TemplateCheck& check,
                             const std::string& skeleton_data, const std::string& skeleton_file,
                             const std::string& extra_directory);

// Messages of one cause folded into one: the same message at the same place
// (a name used on ten generated lines gives ten) is kept once, with the
// count; the further generated lines become notes shown with --verbose.
void fold_repeated(std::vector<Diagnostic>* diagnostics);

// A compiler message at a template line where the check already found an
// error becomes a note of that error, so that one cause is one error.
void merge_compiler_messages(std::vector<Diagnostic>* compiled, std::vector<Diagnostic>* checked);

// The compiler's reserved words, as the compile command lists them with the
// skeleton's reserved-words arguments; nothing when the skeleton declares
// none, or the command or compiler is not there or fails.
std::optional<std::vector<std::string>> compiler_reserved_words(const SkeletonRules& rules,
                                                                const std::string& skeleton_file,
                                                                const std::string& extra_directory);

}  // namespace qm
