/*
 * Carries SIGINT and SIGTERM to the event loop through a pipe: the handler writes one byte, and a
 * socket notifier on the read end empties the pipe and emits terminationRequested. The pipe ends
 * are shared by the whole process, so only one object at a time can own them. Without a pipe no
 * handler is installed and the signals keep their former actions.
 */
#include "TerminationSignals.h"

#include <fcntl.h>
#include <unistd.h>

#include <csignal>

namespace quillmar::ui {
namespace {

int pipeEnds[2] = {-1, -1};

extern "C" void NoteSignal(int) {
    const char byte = 1;
    // Only async-signal-safe work here; a full pipe means a wake-up is pending anyway.
    [[maybe_unused]] const ssize_t written = ::write(pipeEnds[1], &byte, 1);
}

}  // namespace

TerminationSignals::TerminationSignals() {
    if (::pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0) {
        return;
    }
    notifier_ = std::make_unique<QSocketNotifier>(pipeEnds[0], QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, [this] {
        char drained[16];
        while (::read(pipeEnds[0], drained, sizeof drained) > 0) {
        }
        emit terminationRequested();
    });
    struct sigaction action {};
    action.sa_handler = NoteSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
}

TerminationSignals::~TerminationSignals() {
    // The default actions come back before the pipe is closed, so the handler cannot write to a
    // closed descriptor.
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    notifier_.reset();
    for (int& end : pipeEnds) {
        if (end >= 0) {
            ::close(end);
            end = -1;
        }
    }
}

}  // namespace quillmar::ui
