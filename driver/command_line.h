// The command line: options in the conventions of Unix tools, and where the skeleton is found.
#pragma once

#include <string>

namespace qm {

// What the command line asks for.
struct CommandLine {
  enum class Action { Dialogue, Generate, Help, Version, Usage };
  Action action = Action::Dialogue;
  std::string skeleton;       // --skeleton, empty when not given
  std::string template_name;  // for Generate
  std::string output_name;    // for Generate: -o as given with ".CBL" where due, or derived
  bool verbose = false;
  std::string complaint;  // for Usage: what is wrong, without the program's name
};

// Parses argv with getopt_long (options may follow the template; "--" ends
// them). Prints nothing.
CommandLine parse_command_line(int argc, char** argv);

// "Usage: ..." and the hint, for standard error after a complaint.
extern const char* const kUsageText;
// The whole help, for standard output.
extern const char* const kHelpText;

// The dialogue's rule: ".CBL" is added to a name that holds no point at all.
std::string with_default_extension(const std::string& name);
// The template's name with ".CBL" in place of its extension (the last point
// of its last part and what follows, a leading point not counted).
std::string output_for_template(const std::string& template_name);

// The skeleton to read when none is given: RMCBL-I.QVX in the current
// directory when it exists, else environment (QUELLMARK_SKELETON) when set
// and not empty, else the installed one beside program (the path of the
// running program), when it exists; else the bare name, whose opening then
// reports it missing.
std::string default_skeleton(const char* environment, const std::string& program);
// The running program's own path, links resolved; empty when unknown.
std::string program_path();

}  // namespace qm
