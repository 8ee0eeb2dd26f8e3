/*
 * Turns a noted signal into an exception, except while another one is unwinding the stack, when a
 * second escaping a destructor would terminate the program.
 */
#include "InterruptSignals.h"

namespace quillmar::cli {

void ThrowIfInterrupted() {
    if (const int signal = InterruptSignals::Received();
        signal != 0 && std::uncaught_exceptions() == 0) {
        throw Interrupted(signal);
    }
}

}  // namespace quillmar::cli
