#include "text/interrupt.h"

namespace qm {

volatile std::sig_atomic_t interrupt_signal = 0;

}  // namespace qm
