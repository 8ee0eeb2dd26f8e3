#include "InterruptSignals.h"

#include <windows.h>

#include <atomic>
#include <csignal>

namespace quillmar::cli {
namespace {

// The console calls the handler on a thread of its own.
std::atomic<int> received{0};
std::atomic<int> count{0};

BOOL WINAPI NoteConsoleEvent(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
            received = SIGINT;
            ++count;
            return TRUE;
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            // The system ends the process soon after the handler returns; until then a run
            // that reaches a stopping point closes its port as on Ctrl+C.
            received = SIGTERM;
            ++count;
            return TRUE;
        default:
            return FALSE;
    }
}

}  // namespace

InterruptSignals::InterruptSignals() {
    received = 0;
    count = 0;
    ::SetConsoleCtrlHandler(NoteConsoleEvent, TRUE);
}

InterruptSignals::~InterruptSignals() {
    ::SetConsoleCtrlHandler(NoteConsoleEvent, FALSE);
}

int InterruptSignals::Received() {
    return received;
}

int InterruptSignals::PauseRequests() {
    return 0;  // Windows has no signal to ask it with; the console's keys do
}

const char* InterruptSignals::ResumeHint() {
    return "only its console's r resumes it: started without a console, stop it and start it "
           "again";
}

int InterruptSignals::Count() {
    return count;
}

}  // namespace quillmar::cli
