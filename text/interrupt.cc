/*
 * The handler does nothing but store the signal's number, as little else may safely run inside
 * one; check_interrupt later turns it into an exception.
 */
#include "text/interrupt.h"

#include <initializer_list>

namespace qm {

volatile std::sig_atomic_t interrupt_signal = 0;

namespace {

void note_signal(int signal) { interrupt_signal = signal; }

}  // namespace

void install_interrupt_handlers() {
  struct sigaction action {};
  action.sa_handler = note_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
  std::signal(SIGPIPE, SIG_IGN);
}

}  // namespace qm
