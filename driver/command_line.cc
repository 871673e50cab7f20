/*
 * Turns the arguments into a CommandLine that says what to do, and works out the file names a run
 * needs: the output's from the -o value or the template's name, the skeleton's from a fixed order
 * of places. parse_command_line prints nothing; a wrong line comes back as a Usage action with its
 * complaint. It settles the output's name but only copies the --skeleton value. find_skeleton
 * searches separately and returns the path, whether something is there, and a sentence on the
 * places tried.
 */
#include "driver/command_line.h"

#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "driver/run_driver.h"

#ifndef QUELLMARK_DATA_FROM_BIN
#define QUELLMARK_DATA_FROM_BIN "../share/quellmark"
#endif

namespace qm {

const char* const kUsageText =
    "Usage: quellmark [--skeleton FILE] [-o OUTPUT] [--verbose] [TEMPLATE]\n"
    "Try 'quellmark --help' for more information.\n";

const char* const kHelpText =
    "Usage: quellmark [--skeleton FILE] [-o OUTPUT] [--verbose] [TEMPLATE]\n"
    "Generate an RM/COBOL data-entry program from TEMPLATE and a skeleton program.\n"
    "Without TEMPLATE, ask for the template's and the output's names on the console\n"
    "(keys from standard input when it or standard output is not a terminal).\n"
    "\n"
    "  -o, --output=OUTPUT   write the program to OUTPUT (\".CBL\" added when it holds\n"
    "                        no point); default: TEMPLATE with \".CBL\" in place of\n"
    "                        its extension\n"
    "      --skeleton=FILE   read the skeleton from FILE, also for the dialogue;\n"
    "                        default: RMCBL-I.QVX in the current directory, else\n"
    "                        $QUELLMARK_SKELETON, else the installed skeleton\n"
    "      --verbose         say on standard output what was written\n"
    "      --help            show this help and exit\n"
    "      --version         show the version and exit\n"
    "\n"
    "The output is replaced only by a run that succeeds. Reports go to standard\n"
    "error as quellmark: FILE:LINE: MESSAGE.\n"
    "Exit status: 0 on success, 1 on a failure, 2 for a wrong command line,\n"
    "128 + N when stopped by signal N.\n";

namespace {

// Starting at 256 keeps these above the character codes, so they cannot clash with 'o', ':' or '?'
// from getopt_long.
enum LongOnly { kSkeletonOption = 256, kVerboseOption, kHelpOption, kVersionOption };

CommandLine usage(std::string complaint) {
  CommandLine line;
  line.action = CommandLine::Action::Usage;
  line.complaint = std::move(complaint);
  return line;
}

bool exists(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0;
}

std::string last_part(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

CommandLine parse_command_line(int argc, char** argv) {
  static const struct option kOptions[] = {
      {"output", required_argument, nullptr, 'o'},
      {"skeleton", required_argument, nullptr, kSkeletonOption},
      {"verbose", no_argument, nullptr, kVerboseOption},
      {"help", no_argument, nullptr, kHelpOption},
      {"version", no_argument, nullptr, kVersionOption},
      {nullptr, 0, nullptr, 0},
  };
  CommandLine line;
  bool output_given = false;
  opterr = 0;  // the complaints are ours, in the program's own form
  optind = 0;  // a fresh scan, also when called again (tests)
  for (;;) {
    // The leading ':' makes a missing argument come back as ':' instead of '?', which gives it a
    // message of its own.
    const int option = ::getopt_long(argc, argv, ":o:", kOptions, nullptr);
    if (option == -1) break;
    // The word that held the option just read.
    const std::string word = optind > 0 && optind <= argc ? argv[optind - 1] : "";
    switch (option) {
      case 'o':
        line.output_name = optarg;
        output_given = true;
        break;
      case kSkeletonOption:
        line.skeleton = optarg;
        if (line.skeleton.empty()) return usage("--skeleton names no file");
        break;
      case kVerboseOption:
        line.verbose = true;
        break;
      case kHelpOption:
        line.action = CommandLine::Action::Help;
        return line;
      case kVersionOption:
        line.action = CommandLine::Action::Version;
        return line;
      case ':':
        return usage("option '" + word.substr(0, word.find('=')) + "' needs an argument");
      default:  // '?': unknown, or an abbreviation of more than one
        // optopt is 0 for an unknown long option, so the word is shown up to its '='. A short one
        // needs the character: in "-xy" getopt_long has not yet moved past the word when it
        // rejects x. "--help=x" sets optopt to 258, which the range test also sends to the word.
        return usage("unknown option '" +
                     (optopt > 0 && optopt < 128 ? std::string("-") + static_cast<char>(optopt)
                                                 : word.substr(0, word.find('='))) +
                     "'");
    }
  }
  const int names = argc - optind;
  if (names > 1) return usage("one template at a time ('" + std::string(argv[optind + 1]) + "')");
  if (names == 0) {
    if (output_given || line.verbose) return usage("-o and --verbose need a TEMPLATE");
    return line;
  }
  line.template_name = argv[optind];
  // Must come before the output's name is derived: output_for_template would make ".CBL" of an
  // empty name.
  if (line.template_name.empty()) return usage("the TEMPLATE name is empty");
  if (output_given && line.output_name.empty()) return usage("-o names no file");
  line.output_name =
      output_given ? output_for_option(line.output_name) : output_for_template(line.template_name);
  line.action = CommandLine::Action::Generate;
  return line;
}

std::string with_default_extension(const std::string& name) {
  return name.find('.') == std::string::npos ? name + ".CBL" : name;
}

// An extension is cut only from the last part of the path, and a leading point there starts none:
// "a.d/MENU.QVX" gives "a.d/MENU.CBL", "a.d/MENU" gives the same, ".menu" gives ".menu.CBL".
std::string output_for_template(const std::string& template_name) {
  const size_t slash = template_name.rfind('/');
  const size_t start = slash == std::string::npos ? 0 : slash + 1;
  const size_t point = template_name.rfind('.');
  if (point == std::string::npos || point <= start) return template_name + ".CBL";
  return template_name.substr(0, point) + ".CBL";
}

std::string output_for_option(const std::string& name) {
  struct stat info;
  // What already exists keeps its name, so /dev/null does not become /dev/null.CBL. lstat counts a
  // link as existing even when its target is missing.
  if (::lstat(name.c_str(), &info) == 0) return name;
  // A name ending in '/' has an empty last part and stays as it is, so output_refusal still sees
  // the slash.
  if (last_part(name).find('.') != std::string::npos || last_part(name).empty()) return name;
  return name + ".CBL";
}

// An empty result means no refusal. A closing slash is refused even where nothing exists; stat
// follows links, so a link to a directory is refused too.
std::string output_refusal(const std::string& output_name) {
  struct stat info;
  if ((!output_name.empty() && output_name.back() == '/') ||
      (::stat(output_name.c_str(), &info) == 0 && S_ISDIR(info.st_mode))) {
    return "is a directory";
  }
  return {};
}

SkeletonLookup find_skeleton(const char* environment, const std::string& program) {
  SkeletonLookup lookup;
  lookup.looked =
      "the skeleton was looked for as " + std::string(kSkeletonName) + " in the current directory";
  struct stat info;
  // A skeleton here that cannot be read is still this directory's, and is
  // reported as such.
  if (::stat(kSkeletonName, &info) == 0 || errno != ENOENT) {
    lookup.path = kSkeletonName;
    lookup.found = true;
    return lookup;
  }
  // A variable that is set ends the search, even when its file is missing: found is then false and
  // path still names it. An empty value counts as not set.
  if (environment != nullptr && *environment != '\0') {
    lookup.path = environment;
    lookup.found = exists(lookup.path);
    lookup.looked += ", then as " + lookup.path + ", which QUELLMARK_SKELETON names";
    return lookup;
  }
  lookup.looked += ", then in QUELLMARK_SKELETON (not set)";
  const std::string directory = installed_data_directory(program);
  if (!directory.empty()) {
    const std::string installed = directory + "/" + kSkeletonName;
    lookup.looked += ", then as the installed " + installed;
    if (exists(installed)) {
      lookup.path = installed;
      lookup.found = true;
      return lookup;
    }
  } else {
    lookup.looked += "; the installed one is unknown (no path of the running program)";
  }
  lookup.path = kSkeletonName;
  return lookup;
}

// Purely textual: with the default setting "/usr/bin/quellmark" gives "/usr/share/quellmark",
// without asking the file system or resolving links. Closing slashes go, since find_skeleton adds
// its own. A program name without a slash gives an empty string.
std::string installed_data_directory(const std::string& program) {
  const size_t slash = program.rfind('/');
  if (slash == std::string::npos) return {};
  std::string directory =
      std::filesystem::path(program.substr(0, slash + 1) + QUELLMARK_DATA_FROM_BIN)
          .lexically_normal()
          .string();
  while (directory.size() > 1 && directory.back() == '/') directory.pop_back();
  return directory;
}

SkeletonLookup find_skeleton() {
  return find_skeleton(std::getenv("QUELLMARK_SKELETON"), program_path());
}

std::string program_path() {
  std::string path(4096, '\0');
  // readlink cuts a long path without an error and adds no null byte. A count equal to the
  // buffer's size may thus be a cut path and gives the empty string, as a failure does;
  // find_skeleton then calls the installed skeleton unknown.
  const ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size());
  if (n <= 0 || static_cast<size_t>(n) >= path.size()) return {};
  path.resize(static_cast<size_t>(n));
  return path;
}

}  // namespace qm
