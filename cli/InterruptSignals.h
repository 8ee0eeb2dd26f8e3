#pragma once

#include <exception>

namespace quillmar::cli {

// SIGINT and SIGTERM (on Windows Ctrl+C and Ctrl+Break, or the console closing) noted instead
// of ending the process at once, for as long as the object lives: a run that is cut short must
// still close its port (and give up the port's exclusive hold) and end the progress line before the
// program exits.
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
};

// Thrown at the next point where the run may stop after a signal came.
class Interrupted : public std::exception {
public:
    explicit Interrupted(int signal) : signal_(signal) {}
    const char* what() const noexcept override { return "interrupted"; }
    int Signal() const { return signal_; }

private:
    int signal_;
};

// Throws Interrupted when a signal came, unless an exception is already on its way (the
// stops are also reached from destructors while unwinding).
void ThrowIfInterrupted();

}  // namespace quillmar::cli
