#pragma once

namespace quillmar::cli {

// SIGINT and SIGTERM (on Windows Ctrl+C and Ctrl+Break, or the console closing) noted instead
// of ending the process at once, for as long as the object lives: a run asked to stop ends at
// its next point where it may, closes its port (and gives up the port's exclusive hold) and
// ends the progress line before the program exits.
class InterruptSignals {
public:
    InterruptSignals();
    ~InterruptSignals();
    InterruptSignals(const InterruptSignals&) = delete;
    InterruptSignals& operator=(const InterruptSignals&) = delete;

    // The signal that came, or 0.
    static int Received();
    // How many signals came: a station ends after the runs in progress at the first and stops
    // waiting for written devices to come back at the second.
    static int Count();
    // How many times the station was asked from outside to pause or to go on (SIGUSR1 where
    // the system has it): each request turns it from one to the other.
    static int PauseRequests();
    // How a paused station is resumed from outside, for the line that says it paused.
    static const char* ResumeHint();
};

}  // namespace quillmar::cli
