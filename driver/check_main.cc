// quellmark-check: the screen a template draws and what is wrong in a template and skeleton, before generating.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "generate/skeleton_check.h"
#include "template/template_check.h"

namespace {

// parse_options returns these as well, with -1 for "go on", so the exit statuses must stay at 0 or
// above.
constexpr int kExitClean = 0;
constexpr int kExitErrors = 1;
constexpr int kExitUnreadable = 2;  // also for a wrong command line

constexpr const char* kDefaultSkeleton = "RMCBL-I.QVX";

constexpr const char* kUsage =
    "Usage: quellmark-check [OPTION]... TEMPLATE [SKELETON]\n"
    "Show the screen that the program generated from TEMPLATE will paint, and\n"
    "report what is wrong in TEMPLATE and SKELETON, without generating anything.\n"
    "The files are read exactly as Quellmark reads them. SKELETON defaults to\n"
    "RMCBL-I.QVX in the current directory, when there is one.\n"
    "\n"
    "      --strict       warnings count as errors for the exit status\n"
    "      --no-preview   print the diagnostics only\n"
    "      --help         show this help and exit\n"
    "      --version      show the version and exit\n"
    "\n"
    "Diagnostics read FILE:LINE:COLUMN: error|warning|note: MESSAGE.\n"
    "Exit status: 0 when there is no error, 1 when there is one (with --strict:\n"
    "or a warning), 2 when a file cannot be read or the command line is wrong.\n";

// An empty skeleton_name means that no skeleton is read. skeleton_given keeps main from looking
// for the default once a second file was named.
struct Options {
  bool strict = false;
  bool preview = true;
  std::string template_name;
  std::string skeleton_name;
  bool skeleton_given = false;
};

// Parses the command line; returns -1 to go on, or the exit status.
int parse_options(int argc, char** argv, Options* options) {
  // Names are collected first and counted after the loop, so options may stand before, between or
  // behind them.
  std::vector<std::string> names;
  bool options_ended = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (!options_ended && arg == "--") {
      options_ended = true;
    } else if (!options_ended && arg == "--help") {
      // Acts at once, so the words behind it go unread: "--help --bogus" exits with 0, "--bogus
      // --help" with 2.
      std::fputs(kUsage, stdout);
      return kExitClean;
    } else if (!options_ended && arg == "--version") {
      std::printf("quellmark-check %s\n", QUELLMARK_VERSION);
      return kExitClean;
    } else if (!options_ended && arg == "--strict") {
      options->strict = true;
    } else if (!options_ended && arg == "--no-preview") {
      options->preview = false;
    } else if (!options_ended && arg.size() > 1 && arg[0] == '-') {
      std::fprintf(stderr, "quellmark-check: unknown option %s\nTry 'quellmark-check --help'.\n",
                   arg.c_str());
      return kExitUnreadable;
    } else {
      // Whatever follows "--" ends up here, and so does a lone "-", which is taken as a file name
      // and not as standard input.
      names.push_back(arg);
    }
  }
  if (names.empty() || names.size() > 2) {
    std::fprintf(stderr, "quellmark-check: %s\nTry 'quellmark-check --help'.\n",
                 names.empty() ? "no template named" : "too many files named");
    return kExitUnreadable;
  }
  options->template_name = names[0];
  if (names.size() == 2) {
    options->skeleton_name = names[1];
    options->skeleton_given = true;
  }
  return -1;
}

// The whole file's bytes; false with *error set when it cannot be read.
bool read_file(const std::string& name, std::string* data, std::string* error) {
  // Bytes are appended to *data, so the caller hands in an empty string. Opening a directory for
  // reading can succeed; it then fails in the first read and is reported from there.
  const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *error = std::strerror(errno);
    return false;
  }
  char buffer[65536];
  for (;;) {
    // A read may return less than the buffer holds, so only 0 marks the end. One interrupted by a
    // signal (EINTR) falls through the branches and is tried again.
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      data->append(buffer, static_cast<size_t>(n));
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      *error = std::strerror(errno);
      ::close(fd);
      // The message was taken before the close, which may change errno. *data keeps what was read
      // up to the failure.
      return false;
    }
  }
  ::close(fd);
  return true;
}

// Only a count of 1 goes without the "s": "0 errors", "1 error", "2 errors".
std::string plural(int count, const char* word) {
  return std::to_string(count) + " " + word + (count == 1 ? "" : "s");
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  const int early = parse_options(argc, argv, &options);
  if (early >= 0) return early;

  std::string template_data;
  std::string error;
  if (!read_file(options.template_name, &template_data, &error)) {
    std::fprintf(stderr, "quellmark-check: cannot read %s: %s\n", options.template_name.c_str(),
                 error.c_str());
    return kExitUnreadable;
  }
  std::string skeleton_data;
  bool have_skeleton = false;
  if (!options.skeleton_given) {
    struct stat info {};
    // A missing default is no error: the name stays empty and the template is checked alone. One
    // that exists but cannot be read ends the run with 2, like a named one.
    if (::stat(kDefaultSkeleton, &info) == 0) options.skeleton_name = kDefaultSkeleton;
  }
  if (!options.skeleton_name.empty()) {
    if (!read_file(options.skeleton_name, &skeleton_data, &error)) {
      std::fprintf(stderr, "quellmark-check: cannot read %s: %s\n", options.skeleton_name.c_str(),
                   error.c_str());
      return kExitUnreadable;
    }
    have_skeleton = true;
  }

  const bool colour = ::isatty(STDOUT_FILENO) != 0;
  const qm::TemplateCheck check = qm::check_template(template_data, options.template_name);
  // A copy, since check is const and still needed for the preview, while this list takes in
  // further diagnostics.
  std::vector<qm::Diagnostic> diagnostics = check.diagnostics;
  if (have_skeleton) {
    const std::vector<qm::Diagnostic> more =
        qm::check_skeleton(skeleton_data, options.skeleton_name, *check.state, check.complete);
    // The shipped skeletons have every value typed as text and read the
    // picture at run time (their paragraph QM-PARSE-PICTURE).
    if (skeleton_data.find("QM-PARSE-PICTURE") != std::string::npos) {
      const std::vector<qm::Diagnostic> input = qm::check_input_pictures(check);
      diagnostics.insert(diagnostics.end(), input.begin(), input.end());
      // Sorted before the skeleton's diagnostics are appended, so the picture diagnostics fall
      // into place among the template's and those of the skeleton follow as a block.
      qm::sort_diagnostics(&diagnostics);
    }
    diagnostics.insert(diagnostics.end(), more.begin(), more.end());
  }

  std::string out;
  if (options.preview) {
    out += "Screen of " + options.template_name + ":\n";
    out += qm::render_screen(check, colour);
    out += "\n" + qm::render_field_table(check);
    out += "\n" + qm::render_entry_table(check);
    if (!diagnostics.empty()) out += "\n";
  }
  int errors = 0, warnings = 0, notes = 0;
  for (const qm::Diagnostic& d : diagnostics) {
    out += qm::format_diagnostic(d, colour);
    if (d.severity == qm::Severity::Error) ++errors;
    if (d.severity == qm::Severity::Warning) ++warnings;
    if (d.severity == qm::Severity::Note) ++notes;
  }
  // With --no-preview and nothing to report, not even the summary is printed, and the exit status
  // alone tells the result.
  if (options.preview || !diagnostics.empty()) {
    std::string checked = options.template_name;
    if (have_skeleton) checked += " and " + options.skeleton_name;
    out += "\n" + checked + ": " + plural(errors, "error") + ", " + plural(warnings, "warning");
    if (notes > 0) out += ", " + plural(notes, "note");
    if (!have_skeleton) out += " (no skeleton " + std::string(kDefaultSkeleton) + " here: the template alone was checked)";
    out += "\n";
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  // A failed flush, as on a full disk, gives 2 before the counts are looked at, since the report
  // did not arrive whole.
  if (std::fflush(stdout) != 0) return kExitUnreadable;

  // Notes do not affect the status. One warning and no error gives 0, or 1 with --strict.
  if (errors > 0 || (options.strict && warnings > 0)) return kExitErrors;
  return kExitClean;
}
