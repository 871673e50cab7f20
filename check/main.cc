// quellmark-check: the screen a template draws and what is wrong in a template and skeleton, before generating.

#include <fcntl.h>
#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>

#include <poll.h>
#include <sys/inotify.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "driver/command_line.h"
#include "check/compile_check.h"
#include "check/preview.h"
#include "check/skeleton_check.h"
#include "check/template_check.h"

namespace {

// Turns the command line into one check of a template and skeleton, or into a repeated one under
// --watch. parse_options fills an Options, which check_once uses to gather preview, diagnostics
// and summary into one CheckResult. check_once prints nothing itself: main and watch choose where
// the text goes and which exit status counts. Inside it the order is fixed, since the skeleton's
// rules feed the template check, and the findings of both decide whether the compile runs. The one
// state shared outside parameters is the stop flag that the signal handler sets.
constexpr int kExitClean = 0;
constexpr int kExitErrors = 1;
constexpr int kExitUnreadable = 2;  // also for a wrong command line

constexpr const char* kUsage = "Usage: quellmark-check [OPTION]... TEMPLATE [SKELETON]\n";

constexpr const char* kHint = "Try 'quellmark-check --help' for more information.\n";

constexpr const char* kHelp =
    "Show the screen that the program generated from TEMPLATE will paint, and\n"
    "report what is wrong in TEMPLATE and SKELETON, without generating anything.\n"
    "The files are read exactly as Quellmark reads them. SKELETON defaults to\n"
    "RMCBL-I.QVX in the current directory, else $QUELLMARK_SKELETON, else the\n"
    "installed skeleton.\n"
    "\n"
    "      --strict       warnings count as errors for the exit status\n"
    "      --no-preview   print the diagnostics only\n"
    "      --verbose      every place of a finding that is reported once\n"
    "      --compile      generate into a temporary directory and compile with the\n"
    "                     skeleton's compile command, each compiler message at its\n"
    "                     origin (the default when the command and compiler are found)\n"
    "      --no-compile   do not compile\n"
    "      --watch        check again each time the template or skeleton is saved\n"
    "                     (no compile unless --compile is given); Ctrl-C ends\n"
    "      --help         show this help and exit\n"
    "      --version      show the version and exit\n"
    "\n"
    "Diagnostics read FILE:LINE:COLUMN: error|warning|note: MESSAGE.\n"
    "Exit status: 0 when there is no error, 1 when there is one (with --strict:\n"
    "or a warning), 2 when a file cannot be read or the command line is wrong.\n";

// Default and On differ after an error: Default skips the compile, while On still runs it if the
// template check was complete. Under --watch parse_options turns Default into Off.
enum class Compile { Default, On, Off };

struct Options {
  bool strict = false;
  bool preview = true;
  bool verbose = false;
  bool watch = false;
  Compile compile = Compile::Default;
  std::string template_name;
  std::string skeleton_name;
  // When false, skeleton_name is empty and check_once looks for a skeleton itself; when true, the
  // name is known not to be empty.
  bool skeleton_given = false;
};

enum Option {
  // The values begin above any character code, so none can be mistaken for the '?' that
  // getopt_long returns for an error.
  kStrictOption = 256,
  kNoPreviewOption,
  kVerboseOption,
  kCompileOption,
  kNoCompileOption,
  kWatchOption,
  kHelpOption,
  kVersionOption
};

// Returns the status as well as printing, so that a caller can complain and leave in one return
// statement.
int usage(const std::string& complaint) {
  std::fprintf(stderr, "quellmark-check: %s\n%s%s", complaint.c_str(), kUsage, kHint);
  return kExitUnreadable;
}

// Parses the command line in getopt's conventions, as the other two tools
// do; returns -1 to go on, or the exit status.
int parse_options(int argc, char** argv, Options* options) {
  static const struct option kOptions[] = {
      {"strict", no_argument, nullptr, kStrictOption},
      {"no-preview", no_argument, nullptr, kNoPreviewOption},
      {"verbose", no_argument, nullptr, kVerboseOption},
      {"compile", no_argument, nullptr, kCompileOption},
      {"no-compile", no_argument, nullptr, kNoCompileOption},
      {"watch", no_argument, nullptr, kWatchOption},
      {"help", no_argument, nullptr, kHelpOption},
      {"version", no_argument, nullptr, kVersionOption},
      {nullptr, 0, nullptr, 0},
  };
  opterr = 0;  // the complaints are ours, in the program's own form
  for (;;) {
    // There are no short options, so a single dash with a letter ends in the default case. GNU
    // getopt_long takes a long option by any unambiguous beginning: --str is --strict, but --ver
    // fits both --verbose and --version and is refused.
    const int option = ::getopt_long(argc, argv, ":", kOptions, nullptr);
    if (option == -1) break;
    // The argument just scanned, kept for the complaint about a long option. The bounds on optind
    // keep the index within argv.
    const std::string word = optind > 0 && optind <= argc ? argv[optind - 1] : "";
    switch (option) {
      case kStrictOption:
        options->strict = true;
        break;
      case kNoPreviewOption:
        options->preview = false;
        break;
      case kVerboseOption:
        options->verbose = true;
        break;
      case kCompileOption:
        options->compile = Compile::On;
        break;
      case kNoCompileOption:
        options->compile = Compile::Off;
        break;
      case kWatchOption:
        options->watch = true;
        break;
      case kHelpOption:
        std::printf("%s%s", kUsage, kHelp);
        return std::fflush(stdout) == 0 ? kExitClean : kExitErrors;
      case kVersionOption:
        std::printf("quellmark-check %s\n", QUELLMARK_VERSION);
        return std::fflush(stdout) == 0 ? kExitClean : kExitErrors;
      default:  // '?': unknown, or an abbreviation of more than one; ':' cannot come
        // A bad short option leaves its letter in optopt and is named by it. For an unknown long
        // option the whole word is used, cut at '=': --colour=1 is reported as '--colour'.
        return usage("unknown option '" +
                     (optopt > 0 && optopt < 128 ? std::string("-") + static_cast<char>(optopt)
                                                 : word.substr(0, word.find('='))) +
                     "'");
    }
  }
  // optind now stands at the first operand, so the rest of argv is the TEMPLATE and perhaps the
  // SKELETON.
  const int names = argc - optind;
  if (names == 0) return usage("no TEMPLATE named");
  if (names > 2) return usage("too many names ('" + std::string(argv[optind + 2]) + "')");
  options->template_name = argv[optind];
  if (options->template_name.empty()) return usage("the TEMPLATE name is empty");
  if (names == 2) {
    options->skeleton_name = argv[optind + 1];
    options->skeleton_given = true;
    if (options->skeleton_name.empty()) return usage("the SKELETON name is empty");
  }
  // Settled after the loop, so that --watch --compile and --compile --watch mean the same.
  if (options->watch && options->compile == Compile::Default) options->compile = Compile::Off;
  // Cannot be taken for an exit status, as those are zero or more.
  return -1;
}

// The whole file's bytes; false with *error set when it cannot be read.
bool read_file(const std::string& name, std::string* data, std::string* error) {
  const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *error = std::strerror(errno);
    return false;
  }
  char buffer[65536];
  for (;;) {
    // A short read is not the end of the file; reading goes on until 0 comes back. A read
    // interrupted by a signal (EINTR) is tried again. A directory can be opened but not read, so
    // its error comes from here.
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      // Appends without clearing, so the caller must pass an empty string. After a failed read it
      // may hold the part read so far.
      data->append(buffer, static_cast<size_t>(n));
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      *error = std::strerror(errno);
      ::close(fd);
      return false;
    }
  }
  ::close(fd);
  return true;
}

// Adds a plain "s" except for exactly one: "0 errors", "1 error", "2 warnings".
std::string plural(int count, const char* word) {
  return std::to_string(count) + " " + word + (count == 1 ? "" : "s");
}

// The installed share directory of this program, where the compile
// command of a shipped skeleton stands.
std::string installed_directory() { return qm::installed_data_directory(qm::program_path()); }

// One check of the files: the text to print and the exit status.
struct CheckResult {
  std::string text;
  int status = kExitClean;
  bool unreadable = false;  // text is the report of a file that cannot be read
};

// Reads the files afresh on each call, so watch can call it again after a save. An unreadable file
// returns early, with the report as the whole text and no preview.
CheckResult check_once(const Options& options, bool colour) {
  CheckResult result;
  std::string template_data;
  std::string error;
  if (!read_file(options.template_name, &template_data, &error)) {
    result.text = "quellmark-check: cannot read " + options.template_name + ": " + error + "\n";
    result.status = kExitUnreadable;
    result.unreadable = true;
    return result;
  }
  std::string skeleton_name = options.skeleton_name;
  std::string skeleton_data;
  bool have_skeleton = false;
  // Declared outside the branch because the summary prints lookup.looked when no skeleton was
  // found.
  qm::SkeletonLookup lookup;
  if (!options.skeleton_given) {
    lookup = qm::find_skeleton();
    if (lookup.found) skeleton_name = lookup.path;
  }
  // Still empty only when the lookup found nothing, and then the template is checked alone. A
  // skeleton that was named or found but cannot be read is an error with status 2.
  if (!skeleton_name.empty()) {
    if (!read_file(skeleton_name, &skeleton_data, &error)) {
      result.text = "quellmark-check: cannot read " + skeleton_name + ": " + error + "\n";
      result.status = kExitUnreadable;
      result.unreadable = true;
      return result;
    }
    have_skeleton = true;
  }

  // The skeleton's declarations first: they say how the program draws and
  // names the template's fields, with the compiler's own reserved words.
  qm::SkeletonRules rules;
  // Kept apart until the end, so that findings about the skeleton's declarations follow those
  // about the template.
  std::vector<qm::Diagnostic> declared;
  if (have_skeleton) rules = qm::read_skeleton_rules(skeleton_data, skeleton_name, &declared);
  const std::optional<std::vector<std::string>> listed =
      have_skeleton ? qm::compiler_reserved_words(rules, skeleton_name, installed_directory()) : std::nullopt;
  // Null when there is no list of words. It points into listed, which must therefore outlive the
  // checks below.
  const std::vector<std::string>* reserved = listed ? &*listed : nullptr;
  const qm::TemplateCheck check =
      qm::check_template(template_data, options.template_name, qm::template_rules(rules, reserved));
  // A copy, because check is const and is still needed whole for the compile and the preview.
  std::vector<qm::Diagnostic> diagnostics = check.diagnostics;
  if (have_skeleton) {
    const std::vector<qm::Diagnostic> more = qm::check_skeleton(skeleton_data, skeleton_name, *check.state,
                                                                check.complete, qm::required_keys(rules));
    const std::vector<qm::Text> skeleton_lines = qm::read_lines(skeleton_data);
    const std::vector<qm::Diagnostic> held =
        qm::check_skeleton_rules(rules, check, skeleton_name, skeleton_lines, reserved);
    diagnostics.insert(diagnostics.end(), held.begin(), held.end());
    // Sorts the template's findings together with those of the skeleton's rules. The groups
    // appended afterwards keep their own order behind them; sorting later would mix them in.
    qm::sort_diagnostics(&diagnostics);
    diagnostics.insert(diagnostics.end(), more.begin(), more.end());
    const std::vector<qm::Diagnostic> widths = qm::check_drawn_widths(check, skeleton_name, skeleton_lines);
    diagnostics.insert(diagnostics.end(), widths.begin(), widths.end());
    diagnostics.insert(diagnostics.end(), declared.begin(), declared.end());
  }

  // The compile, when the skeleton names its command and nothing else is
  // wrong; asked for with --compile, also after errors that leave a program.
  std::string compile_line;
  // Taken before the compile, so that compiler messages have no part in deciding whether it runs.
  const bool errors_before = std::any_of(diagnostics.begin(), diagnostics.end(), [](const qm::Diagnostic& d) {
    return d.severity == qm::Severity::Error;
  });
  if (have_skeleton && options.compile != Compile::Off && !rules.compile.empty()) {
    // An incomplete check stops the compile even with --compile. With a complete check and one
    // error, Default skips and On goes ahead; warnings alone stop neither.
    if (!check.complete || (errors_before && options.compile != Compile::On)) {
      compile_line = "compile skipped: the errors above come first";
    } else {
      qm::CompileRun run =
          qm::compile_generated(rules, check, skeleton_data, skeleton_name, installed_directory());
      // A compile that could not run adds a line to the summary but no diagnostic, so the exit
      // status does not change.
      if (!run.ran) {
        compile_line = "compile skipped: " + run.skipped_reason;
      } else {
        compile_line = "compiled with " + rules.compile.front() +
                       (run.status == 0 ? ": no error" : ": status " + std::to_string(run.status));
        // Must come before the append: the merge is given two separate lists, and appending first
        // would put the compiler's messages in both.
        qm::merge_compiler_messages(&run.diagnostics, &diagnostics);
        diagnostics.insert(diagnostics.end(), run.diagnostics.begin(), run.diagnostics.end());
      }
    }
  }

  std::string& out = result.text;
  if (options.preview) {
    out += "Screen of " + options.template_name + ":\n";
    out += qm::render_screen(check, colour);
    out += "\n" + qm::render_field_table(check);
    out += "\n" + qm::render_entry_table(check);
    if (!diagnostics.empty()) out += "\n";
  }
  int errors = 0, warnings = 0, notes = 0;
  for (const qm::Diagnostic& d : diagnostics) {
    out += qm::format_diagnostic(d, colour, options.verbose);
    if (d.severity == qm::Severity::Error) ++errors;
    if (d.severity == qm::Severity::Warning) ++warnings;
    if (d.severity == qm::Severity::Note) ++notes;
  }
  // With --no-preview, no findings and no compile line the text stays empty, so such a run prints
  // nothing.
  if (options.preview || !diagnostics.empty() || !compile_line.empty()) {
    std::string checked = options.template_name;
    if (have_skeleton) checked += " and " + skeleton_name;
    out += "\n";
    if (!compile_line.empty()) out += compile_line + "\n";
    out += checked + ": " + plural(errors, "error") + ", " + plural(warnings, "warning");
    if (notes > 0) out += ", " + plural(notes, "note");
    if (!have_skeleton)
      out += " (no skeleton found: the template alone was checked; " + lookup.looked + ")";
    out += "\n";
  }
  // Notes do not count. Two warnings without an error give 0, or 1 with --strict.
  if (errors > 0 || (options.strict && warnings > 0)) result.status = kExitErrors;
  return result;
}

// A signal handler may touch little else than a flag of this type; the loops in watch test it and
// do the real ending.
volatile std::sig_atomic_t watch_stop = 0;
void stop_watching(int) { watch_stop = 1; }

// Redraws the check each time the template or the skeleton is saved. The
// directories are watched, not the files, so that a save by rename (a new
// file put in place of the old) and a file briefly missing are seen too.
int watch(const Options& options, bool colour) {
  struct sigaction action {};
  action.sa_handler = stop_watching;
  sigemptyset(&action.sa_mask);
  // The flags are zero and poll is not restarted after a handler, so a signal wakes it with EINTR
  // and the loop sees the flag.
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
  // Non-blocking, so that the loops that drain the events end when none is left instead of hanging
  // in read.
  const int fd = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (fd < 0) {
    std::fprintf(stderr, "quellmark-check: inotify: %s\n", std::strerror(errno));
    return kExitUnreadable;
  }
  // The template comes first and the skeleton second; draw names them by these positions.
  std::vector<std::string> names{options.template_name};
  names.push_back(options.skeleton_given ? options.skeleton_name : qm::find_skeleton().path);
  std::vector<std::pair<int, std::string>> watched;  // descriptor, file name in that directory
  for (const std::string& name : names) {
    const size_t slash = name.rfind('/');
    // "a/b" gives directory "a" and name "b", plain "b" gives ".", and "/b" keeps the one slash so
    // that the root is watched, not an empty name.
    const std::string dir = slash == std::string::npos ? "." : name.substr(0, slash == 0 ? 1 : slash);
    const std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
    const int wd = ::inotify_add_watch(fd, dir.c_str(),
                                       IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE | IN_DELETE | IN_MOVED_FROM);
    if (wd < 0) {
      std::fprintf(stderr, "quellmark-check: cannot watch %s: %s\n", dir.c_str(), std::strerror(errno));
      ::close(fd);
      return kExitUnreadable;
    }
    // Two files in one directory get the same descriptor from inotify, so the name is needed
    // beside it to tell events apart.
    watched.emplace_back(wd, base);
  }
  auto draw = [&]() {
    const CheckResult result = check_once(options, colour);
    // The escapes move the cursor home and clear the screen. An unreadable file is shown here too,
    // and watching goes on.
    std::string screen = "\033[H\033[2J" + result.text;
    if (result.status == kExitUnreadable) screen += "(waiting for the file to be saved)\n";
    screen += "\nWatching " + names[0] + " and " + names[1] + "; Ctrl-C ends.\n";
    std::fwrite(screen.data(), 1, screen.size(), stdout);
    std::fflush(stdout);
  };
  // Drawn after the watches are set, so a save made during this first check is queued and leads to
  // a redraw.
  draw();
  // Aligned because the bytes are read in place as inotify_event structures.
  char buffer[8192] __attribute__((aligned(__alignof__(struct inotify_event))));
  while (watch_stop == 0) {
    struct pollfd p {fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, -1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    bool changed = false;
    for (;;) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n <= 0) break;
      // One read may bring several events of different lengths; each is a header followed by len
      // bytes of name, which is the step to the next.
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const struct inotify_event*>(buffer + at);
        const std::string name = event->len > 0 ? event->name : "";
        for (const auto& [wd, base] : watched) {
          if (wd == event->wd && name == base) changed = true;
        }
        at += static_cast<ssize_t>(sizeof(struct inotify_event) + event->len);
      }
    }
    // Other files in the watched directories also wake the loop and are passed over here.
    if (!changed) continue;
    // An editor's save comes as several events; the last one is waited for.
    struct pollfd quiet {fd, POLLIN, 0};
    // Waits until 100 ms pass without an event; each new burst starts the wait again. The events
    // are dropped unread, since a redraw is already due.
    while (watch_stop == 0 && ::poll(&quiet, 1, 100) > 0) {
      while (::read(fd, buffer, sizeof buffer) > 0) {
      }
    }
    if (watch_stop == 0) draw();
  }
  ::close(fd);
  std::fputs("\n", stdout);
  // Ending the watch counts as success, whatever the last check found.
  return kExitClean;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  // Zero also ends the program, after --help or --version, so the test is not for errors alone.
  const int early = parse_options(argc, argv, &options);
  if (early >= 0) return early;
  // Escapes go to a terminal only, so that piped or saved output stays plain text.
  const bool colour = ::isatty(STDOUT_FILENO) != 0;
  if (options.watch) return watch(options, colour);
  const CheckResult result = check_once(options, colour);
  if (result.unreadable) {
    std::fputs(result.text.c_str(), stderr);
    return result.status;
  }
  std::fwrite(result.text.data(), 1, result.text.size(), stdout);
  // Output may fail as late as this flush, for example on a full disk, and that outranks the
  // result of the check.
  if (std::fflush(stdout) != 0) return kExitUnreadable;
  return result.status;
}
