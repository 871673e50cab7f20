// Quellmark: the interactive generator of RM/COBOL data-entry programs.

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <memory>
#include <string>

#include "driver/headless_backend.h"
#include "driver/run_driver.h"
#include "driver/terminal_backend.h"
#include "driver/text_console.h"
#include "text/interrupt.h"

namespace {

void note_signal(int signal) { qm::interrupt_signal = signal; }

// Without SA_RESTART, so that a read waiting for a key returns and the run
// can close its files and give the terminal back.
void install_signal_handlers() {
  struct sigaction action {};
  action.sa_handler = note_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
  // A reader of the screen that has gone away must not cost the report:
  // the write fails instead, and the run ends as it would have.
  std::signal(SIGPIPE, SIG_IGN);
}

}  // namespace

int main() {
  install_signal_handlers();

  std::unique_ptr<qm::ConsoleBackend> backend;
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
  const qm::RunResult result = qm::run_generator(console);
  backend->finish(console.model());
  backend.reset();
  if (!result.report.empty()) std::fprintf(stderr, "%s\n", result.report.c_str());
  return result.exit_status;
}
