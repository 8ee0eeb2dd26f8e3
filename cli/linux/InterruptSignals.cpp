#include "InterruptSignals.h"

#include <csignal>

namespace quillmar::cli {
namespace {

volatile std::sig_atomic_t received = 0;
volatile std::sig_atomic_t count = 0;

extern "C" void NoteSignal(int signal) {
    received = signal;
    count = count + 1;
}

struct sigaction previousInterrupt {};
struct sigaction previousTerminate {};

}  // namespace

InterruptSignals::InterruptSignals() {
    received = 0;
    count = 0;
    struct sigaction action {};
    action.sa_handler = NoteSignal;
    sigemptyset(&action.sa_mask);
    // Restarted calls keep a write to the terminal from failing half way; the waits that
    // matter (poll, sleeps) return early anyway, and the run looks at the flag between them.
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, &previousInterrupt);
    ::sigaction(SIGTERM, &action, &previousTerminate);
}

InterruptSignals::~InterruptSignals() {
    ::sigaction(SIGINT, &previousInterrupt, nullptr);
    ::sigaction(SIGTERM, &previousTerminate, nullptr);
}

int InterruptSignals::Received() {
    return received;
}

int InterruptSignals::Count() {
    return count;
}

}  // namespace quillmar::cli
