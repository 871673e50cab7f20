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
// The output that -o NAME names: NAME itself when a file of any kind stands
// there (a regular file, a device, a FIFO, a link), else NAME with ".CBL"
// when the last part of NAME holds no point, else NAME.
std::string output_for_option(const std::string& name);
// Why an output name cannot be written, before anything is opened: "is a
// directory" for a name that ends with a slash or names a directory; empty
// when nothing speaks against it.
std::string output_refusal(const std::string& output_name);

// Where the skeleton was found when none was named.
struct SkeletonLookup {
  std::string path;  // the file to read; the bare name when none was found
  bool found = false;
  // For a second report line when the skeleton is not found: the places
  // looked at, in their order.
  std::string looked;
};

// The one lookup of the skeleton for every tool: kSkeletonName in the current
// directory when it exists; else the file that environment (the value of
// QUELLMARK_SKELETON) names, when set and not empty, found or not; else the
// installed one beside program (the path of the running program, links
// resolved), lexically normalised, when it exists; else the bare name, whose
// opening then reports it missing.
SkeletonLookup find_skeleton(const char* environment, const std::string& program);
// find_skeleton with this process's environment and program.
SkeletonLookup find_skeleton();
// The installation's share/quellmark directory beside program (the path of
// the running program), lexically normalised; empty when program has no
// directory part.
std::string installed_data_directory(const std::string& program);
// The running program's own path, links resolved; empty when unknown.
std::string program_path();

}  // namespace qm
