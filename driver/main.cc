// Quellmark: the interactive generator of RM/COBOL data-entry programs.

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include "driver/command_line.h"
#include "driver/headless_backend.h"
#include "driver/run_driver.h"
#include "driver/terminal_backend.h"
#include "driver/text_console.h"
#include "text/interrupt.h"

namespace {

// Returned only when the command line itself is refused; a run that starts and fails returns
// kExitFailure or the status in its RunResult.
constexpr int kExitUsage = 2;

// The dialogue, on the terminal or through pipes.
int run_dialogue(const std::string& skeleton) {
  std::unique_ptr<qm::ConsoleBackend> backend;
  // Both ends must be terminals. With just one redirected, as in "quellmark < keys", the headless
  // backend takes the keys from the pipe or file and writes the screen once at the end.
  if (isatty(STDIN_FILENO) && isatty(STDOUT_FILENO)) {
    std::string error;
    backend = qm::make_terminal_backend(&error);
    if (!backend) {
      std::fprintf(stderr, "quellmark: %s\n", error.c_str());
      return qm::kExitFailure;
    }
  } else {
    backend = std::make_unique<qm::HeadlessBackend>(STDIN_FILENO, STDOUT_FILENO);
  }

  qm::TextConsole console(*backend);
  const qm::RunResult result = qm::run_generator(console, skeleton);
  // finish() has to come before the report: on a terminal it leaves full-screen mode and prints
  // the last screen, so the report lands below it instead of being drawn into the curses display.
  backend->finish(console.model());
  backend.reset();
  if (!result.report.empty()) std::fprintf(stderr, "%s\n", result.report.c_str());
  return result.exit_status;
}

// A run of the names on the command line. What the template passes write on
// the console (an entry without its value) is passed on to standard error,
// one report line for each console line. A skeleton that was looked for and
// not found is reported with the places looked at.
int run_command_line(const qm::CommandLine& line, const std::string& skeleton,
                     const qm::SkeletonLookup* lookup) {
  const std::string refusal = qm::output_refusal(line.output_name);
  if (!refusal.empty()) {
    std::fprintf(stderr, "quellmark: %s: %s\n", line.output_name.c_str(), refusal.c_str());
    return qm::kExitFailure;
  }
  // The console serves as a buffer here: the passes write into its screen model, and the loop
  // below reads the rows back, skipping empty ones.
  qm::SilentBackend backend;
  qm::TextConsole console(backend);
  const qm::RunResult result =
      qm::run_named(console, line.template_name, line.output_name, skeleton);
  for (int row = 1; row <= qm::kConsoleRows; ++row) {
    const std::string text = console.model().row_codes(row);
    if (!text.empty()) {
      std::fprintf(stderr, "quellmark: %s: %s\n", line.template_name.c_str(), text.c_str());
    }
  }
  if (!result.report.empty()) std::fprintf(stderr, "%s\n", result.report.c_str());
  // A missing template is also FileNotFound, so the failed name is compared with the skeleton's
  // before the places are listed. lookup is null when --skeleton named the file, since nothing was
  // searched.
  if (lookup != nullptr && result.failure == qm::Failure::FileNotFound &&
      result.failed_file == skeleton) {
    std::fprintf(stderr, "quellmark: %s\n", lookup->looked.c_str());
  }
  if (result.exit_status == 0 && line.verbose) {
    std::printf("quellmark: wrote %s from %s with the skeleton %s\n", line.output_name.c_str(),
                line.template_name.c_str(), skeleton.c_str());
    if (std::fflush(stdout) != 0) return qm::kExitFailure;
  }
  return result.exit_status;
}

}  // namespace

int main(int argc, char** argv) {
  const qm::CommandLine line = qm::parse_command_line(argc, argv);
  switch (line.action) {
    case qm::CommandLine::Action::Help:
      std::fputs(qm::kHelpText, stdout);
      // Standard output is buffered, so a full disk or closed pipe may show only at the flush; its
      // result decides the exit status.
      return std::fflush(stdout) == 0 ? 0 : qm::kExitFailure;
    case qm::CommandLine::Action::Version:
      std::printf("quellmark %s\n", QUELLMARK_VERSION);
      return std::fflush(stdout) == 0 ? 0 : qm::kExitFailure;
    case qm::CommandLine::Action::Usage:
      std::fprintf(stderr, "quellmark: %s\n%s", line.complaint.c_str(), qm::kUsageText);
      return kExitUsage;
    case qm::CommandLine::Action::Dialogue:
    case qm::CommandLine::Action::Generate:
      break;
  }

  // Installed before any backend exists, because the key-reading loops check interrupt_signal
  // before they wait.
  qm::install_interrupt_handlers();
  qm::SkeletonLookup lookup;
  if (line.skeleton.empty()) lookup = qm::find_skeleton();
  // Both arms are lvalues, so the reference binds to the chosen string itself; line and lookup
  // live until main returns.
  const std::string& skeleton = line.skeleton.empty() ? lookup.path : line.skeleton;
  if (line.action == qm::CommandLine::Action::Generate) {
    return run_command_line(line, skeleton, line.skeleton.empty() ? &lookup : nullptr);
  }
  return run_dialogue(skeleton);
}
