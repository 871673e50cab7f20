// quellmark-merge: a template's or skeleton's changes merged into a generated program edited by hand.

#include <getopt.h>

#include <cstdio>
#include <string>

#include "driver/command_line.h"
#include "merge/merge_run.h"
#include "text/interrupt.h"

namespace {

// Ends with a newline because usage() prints kHint right behind it; --help prints the same text
// above kHelp.
constexpr const char* kUsage =
    "Usage: quellmark-merge --from OLD_TEMPLATE [--from-skeleton OLD_SKELETON]\n"
    "                       [--skeleton SKELETON] [--dry-run] [--force]\n"
    "                       TEMPLATE PROGRAM\n"
    "   or: quellmark-merge --from-git REV [...] TEMPLATE PROGRAM\n";

constexpr const char* kHint = "Try 'quellmark-merge --help' for more information.\n";

// This text restates rules coded in the merge itself, so the two must change together. "Most of
// PROGRAM matches neither" is a test for under half: of 100 lines, 49 matched by each generation
// count as a wrong base, 50 matched by either do not.
constexpr const char* kHelp =
    "Merge what changed in a template (and skeleton) into PROGRAM, a program\n"
    "generated from them and edited by hand since. The program that the old\n"
    "template and old skeleton generate is the base of a three-way merge, the one\n"
    "that TEMPLATE and the new skeleton generate is the change, and PROGRAM keeps\n"
    "every hand edit that the change does not touch.\n"
    "\n"
    "      --from=FILE           the template PROGRAM was generated from\n"
    "      --from-git=REV        that template as the git revision REV holds it\n"
    "                            (and the skeleton too, when REV tracks it)\n"
    "      --from-skeleton=FILE  the skeleton PROGRAM was generated with;\n"
    "                            default: as REV holds it, else the new one\n"
    "      --skeleton=FILE       the new skeleton; default: RMCBL-I.QVX in the\n"
    "                            current directory, else $QUELLMARK_SKELETON,\n"
    "                            else the installed skeleton\n"
    "      --dry-run             report what the merge would do; write nothing\n"
    "      --force               merge even when PROGRAM seems not to have been\n"
    "                            generated from the old template and skeleton\n"
    "      --help                show this help and exit\n"
    "      --version             show the version and exit\n"
    "\n"
    "PROGRAM is replaced only by a whole merge, its previous bytes kept as\n"
    "PROGRAM.orig (as PROGRAM.orig.N when an older PROGRAM.orig differs; that\n"
    "one is kept). A program that still holds conflict markers is refused. When\n"
    "most of PROGRAM matches neither generation, or it never names fields that\n"
    "both templates have, the merge reports a wrong base and writes nothing.\n"
    "A conflict is marked in PROGRAM between the lines '<<<<<<< edited',\n"
    "'||||||| generated before', '=======' and '>>>>>>> generated now', and\n"
    "reported as PROGRAM:LINE: conflict: with the change of the template or\n"
    "skeleton behind it.\n"
    "Exit status: 0 for a clean merge, 1 when there are conflicts or a wrong\n"
    "base, 2 when the merge could not be made (nothing written) or the command\n"
    "line is wrong, 128 + N when stopped by signal N.\n";

// The values start above every character code, so none can be mistaken for the ':' or '?' that
// getopt_long returns for an error.
enum Option {
  kFromOption = 256,
  kFromGitOption,
  kFromSkeletonOption,
  kSkeletonOption,
  kDryRunOption,
  kForceOption,
  kHelpOption,
  kVersionOption
};

// Returns the exit status, so that main can complain and leave in one statement; this happens
// before run_merge, with no file touched.
int usage(const std::string& complaint) {
  std::fprintf(stderr, "quellmark-merge: %s\n%s%s", complaint.c_str(), kUsage, kHint);
  return qm::kMergeFailed;
}

}  // namespace

int main(int argc, char** argv) {
  // With a null flag in each row, getopt_long returns the row's last value. The row of zeros ends
  // the table.
  static const struct option kOptions[] = {
      {"from", required_argument, nullptr, kFromOption},
      {"from-git", required_argument, nullptr, kFromGitOption},
      {"from-skeleton", required_argument, nullptr, kFromSkeletonOption},
      {"skeleton", required_argument, nullptr, kSkeletonOption},
      {"dry-run", no_argument, nullptr, kDryRunOption},
      {"force", no_argument, nullptr, kForceOption},
      {"help", no_argument, nullptr, kHelpOption},
      {"version", no_argument, nullptr, kVersionOption},
      {nullptr, 0, nullptr, 0},
  };
  qm::MergeRequest request;
  // Silences getopt_long's own messages; usage() words them instead.
  opterr = 0;
  for (;;) {
    // The leading ':' makes a missing argument come back as ':' rather than '?'. No short options
    // follow it.
    const int option = ::getopt_long(argc, argv, ":", kOptions, nullptr);
    if (option == -1) break;
    // The argument just consumed, for the messages, which cut it at '=': "--from=" is reported as
    // "--from".
    const std::string word = optind > 0 && optind <= argc ? argv[optind - 1] : "";
    const std::string value = optarg != nullptr ? optarg : "";
    switch (option) {
      case kFromOption:
        // A repeated option overwrites the earlier value, so the last one counts.
        request.from_template = value;
        break;
      case kFromGitOption:
        // The revision is looked up in the repository around TEMPLATE, not the one around the
        // current directory.
        request.from_git = value;
        break;
      case kFromSkeletonOption:
        // Takes precedence over the skeleton that the revision of --from-git holds.
        request.from_skeleton = value;
        break;
      case kSkeletonOption:
        request.skeleton = value;
        break;
      case kDryRunOption:
        request.dry_run = true;
        break;
      case kForceOption:
        // Skips only the wrong-base check; a program with conflict markers is still refused.
        request.force = true;
        break;
      case kHelpOption:
        std::printf("%s\n%s", kUsage, kHelp);
        // Flushed here so that output that could not be written shows in the exit status.
        return std::fflush(stdout) == 0 ? 0 : qm::kMergeFailed;
      case kVersionOption:
        std::printf("quellmark-merge %s\n", QUELLMARK_VERSION);
        return std::fflush(stdout) == 0 ? 0 : qm::kMergeFailed;
      case ':':
        return usage("option '" + word.substr(0, word.find('=')) + "' needs an argument");
      default:
        return usage("unknown option '" + word.substr(0, word.find('=')) + "'");
    }
    // Refusing empty values lets the checks below read an empty string as "not given".
    if (option != kDryRunOption && option != kForceOption && value.empty()) {
      return usage("option '" + word.substr(0, word.find('=')) + "' names nothing");
    }
  }
  // Equal means both or neither were given; an empty from_git then tells that it was neither.
  if (request.from_template.empty() == request.from_git.empty()) {
    return usage(request.from_git.empty() ? "say where PROGRAM came from: --from or --from-git"
                                          : "--from and --from-git exclude each other");
  }
  // optind now stands at the first name. With three names, the complaint quotes the third.
  if (argc - optind != 2) {
    return usage(argc - optind < 2 ? "TEMPLATE and PROGRAM are both needed"
                                   : "too many names ('" + std::string(argv[optind + 2]) + "')");
  }
  request.template_name = argv[optind];
  request.program = argv[optind + 1];
  if (request.template_name.empty() || request.program.empty()) return usage("an empty name");
  // The account of where the lookup searched is kept for run_merge, which adds it when this
  // skeleton turns out not to exist.
  if (request.skeleton.empty()) {
    const qm::SkeletonLookup lookup = qm::find_skeleton();
    request.skeleton = lookup.path;
    request.skeleton_looked = lookup.looked;
  }

  // Must precede run_merge, which turns an interruption into 128 plus the signal: 130 for SIGINT,
  // signal 2.
  qm::install_interrupt_handlers();
  std::string out, err;
  const int status = qm::run_merge(request, &out, &err);
  std::fputs(err.c_str(), stderr);
  std::fputs(out.c_str(), stdout);
  // A lost report must not pass for a clean merge; the other statuses already tell of trouble and
  // stay as they are.
  if (std::fflush(stdout) != 0 && status == qm::kMergeClean) return qm::kMergeFailed;
  return status;
}
