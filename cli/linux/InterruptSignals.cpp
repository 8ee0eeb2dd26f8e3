#include "InterruptSignals.h"

#include <csignal>

namespace quillmar::cli {
namespace {

volatile std::sig_atomic_t received = 0;
volatile std::sig_atomic_t count = 0;
volatile std::sig_atomic_t pauseRequests = 0;

extern "C" void NoteSignal(int signal) {
    received = signal;
    count = count + 1;
}

extern "C" void NotePauseRequest(int) {
    pauseRequests = pauseRequests + 1;
}

struct sigaction previousInterrupt {};
struct sigaction previousTerminate {};
struct sigaction previousUser {};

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
    pauseRequests = 0;
    struct sigaction pause {};
    pause.sa_handler = NotePauseRequest;
    sigemptyset(&pause.sa_mask);
    pause.sa_flags = SA_RESTART;
    ::sigaction(SIGUSR1, &pause, &previousUser);
}

InterruptSignals::~InterruptSignals() {
    ::sigaction(SIGINT, &previousInterrupt, nullptr);
    ::sigaction(SIGTERM, &previousTerminate, nullptr);
    ::sigaction(SIGUSR1, &previousUser, nullptr);
}

int InterruptSignals::Received() {
    return received;
}

int InterruptSignals::Count() {
    return count;
}

int InterruptSignals::PauseRequests() {
    return pauseRequests;
}

const char* InterruptSignals::ResumeHint() {
    return "SIGUSR1";
}

}  // namespace quillmar::cli
