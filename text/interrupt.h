// Interruption by a signal (Ctrl-C, SIGTERM, SIGHUP): noticed where the program reads.
#pragma once

#include <csignal>

namespace qm {

// Set by the program's signal handlers to the signal's number; 0 otherwise.
extern volatile std::sig_atomic_t interrupt_signal;

// Thrown where an interruption is noticed; caught only by the run driver,
// which closes every file and restores the terminal.
struct RunInterrupted {
  int signal;
};

// Notes SIGINT, SIGTERM and SIGHUP in interrupt_signal, without SA_RESTART,
// so that a read waiting for a key returns and the run can close its files
// (and give the terminal back); ignores SIGPIPE, so that a reader that has
// gone away makes a write fail instead of ending the program unreported.
void install_interrupt_handlers();

inline void check_interrupt() {
  if (interrupt_signal != 0) throw RunInterrupted{static_cast<int>(interrupt_signal)};
}

}  // namespace qm
