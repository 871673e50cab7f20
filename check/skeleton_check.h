// Skeleton diagnostics (quellmark-check): blocks and terminators, macros, and the lines that stop generation.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "template/generator_state.h"
#include "check/template_check.h"

namespace qm {

// Checks the skeleton for a generation with the given state (as the template
// passes left it). The skeleton is read with the generator's line reading
// and also run through the generator's own dispatch, into nothing, so that
// whatever would stop Quellmark is reported. template_complete: the template
// was read to its end, so that its values (the entries, the counts) can be
// held against the skeleton.
// required_keys: entries that the skeleton's declarations require, whose
// emptiness is reported at the template already and not again here.
std::vector<Diagnostic> check_skeleton(const std::string& data, const std::string& file,
                                       const GeneratorState& state, bool template_complete,
                                       std::string_view required_keys = {});

}  // namespace qm

namespace qm {

// What a skeleton declares that it needs of a template: comment lines of the
// form "      *CHECK KEYWORD ARGUMENTS" (a COBOL comment, so the generated
// program only carries them along). docs/guide.md lists the keywords.
struct SkeletonRules {
  bool declared = false;  // at least one declaration line

  // compile WORD...: the command that compiles a generated program;
  // {source} and {program} stand for the source file and the executable.
  std::vector<std::string> compile;
  long compile_line = 0;
  // compiler NAME...: programs the command needs on the PATH.
  std::vector<std::string> compilers;

  // One declaration with entry keys ('X' for the second list) and a number.
  struct Keys {
    std::string keys;
    double number = 0;
    long line = 0;
  };
  Keys rows;            // rows KEY...: entries that name rows the skeleton keeps
  Keys no_quote;        // no-quote KEY...: texts that go into quoted literals
  Keys cobol_names;     // cobol-names KEY...: entries that are COBOL names
  std::vector<Keys> text_widths;  // text-width KEY N: shown in N columns, cut after
  Keys name_length;     // name-length N: field names of at most N characters
  std::vector<std::string> name_prefixes;  // name-prefix PREFIX...: refused
  long name_prefix_line = 0;
  Keys picture_length;  // picture-length N: pictures of at most N characters
  Keys picture_refuse;  // picture-refuse SYMBOL...: picture symbols refused
  Keys picture_insert;  // picture-insert SYMBOL...: put in by the program, not typed
  Keys picture_text_refuse;  // picture-text-refuse SYMBOL...: refused in pictures of text
  Keys picture_plain_width;  // picture-plain-width SYMBOL...: shown in a plain number
  Keys program_names;   // program-name KEY...: COBOL names that may be reserved words
  Keys data_fields;     // data-fields N: at least N fields after the key fields
  // reserved-words WORD...: with these words after it, the compile command
  // lists the compiler's reserved words (cobc's --list-reserved).
  std::vector<std::string> reserved_words;
  long reserved_words_line = 0;
  // require KEY[>=N]...: entries that must be set, a number at least N.
  struct Required {
    char key = 0;
    bool has_minimum = false;
    double minimum = 0;
    long line = 0;
  };
  std::vector<Required> required;
};

// The declarations of a skeleton; a malformed or unknown one is reported
// as a warning into *problems (when given) and otherwise ignored.
SkeletonRules read_skeleton_rules(const std::string& data, const std::string& file,
                                  std::vector<Diagnostic>* problems = nullptr);

// The declarations that decide how the template's fields are drawn and
// named, for check_template; reserved is kept by reference.
TemplateRules template_rules(const SkeletonRules& rules, const std::vector<std::string>* reserved);

// The template held against the skeleton's declarations: each finding at
// its place in the template, with a note at the declaration (or at a
// skeleton line that uses the value). Nothing for a skeleton that declares
// nothing. The skeleton's lines are given for those notes.
// reserved: the compiler's reserved words (sorted capitals; null: the
// fallback list), for the entries that are COBOL names.
std::vector<Diagnostic> check_skeleton_rules(const SkeletonRules& rules, const TemplateCheck& check,
                                             const std::string& skeleton_file,
                                             const std::vector<Text>& skeleton_lines,
                                             const std::vector<std::string>* reserved = nullptr);

// The entry keys the declarations require (require KEY...).
std::string required_keys(const SkeletonRules& rules);

// What the skeleton's own statements do with the template that is worth a
// note whatever it declares: a B directive blanks each field over its drawn
// length, so a field drawn narrower than its picture is blanked in part.
std::vector<Diagnostic> check_drawn_widths(const TemplateCheck& check,
                                           const std::string& skeleton_file,
                                           const std::vector<Text>& skeleton_lines);

}  // namespace qm
