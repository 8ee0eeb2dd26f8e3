#pragma once

#include <nlohmann/json.hpp>

#include <stdexcept>
#include <string>
#include <vector>

#include "CliHost.h"
#include "settings/Settings.h"

namespace quillmar::cli {

enum ExitStatus : int { kSuccess = 0, kFailure = 1, kUsage = 2 };

// An operation that failed; its text goes to stderr and the program exits with status 1.
class CommandFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A command cut short by SIGINT or SIGTERM; its text goes to stderr and the program exits with
// 128 + the signal's number, the status a shell gives a program that the signal ended.
class CommandInterrupted : public std::runtime_error {
public:
    CommandInterrupted(int signal, const std::string& text)
        : std::runtime_error(text), status_(128 + signal) {}
    int Status() const { return status_; }

private:
    int status_;
};

// The global options, shared by every sub-command, and what the run runs in.
struct CliContext {
    explicit CliContext(const CliHost& runsIn) : host(runsIn) {}

    const CliHost& host;
    std::string settingsFile;
    bool simulate = false;
    // Faults of the simulated bench (--simulate-fault), by name.
    std::vector<std::string> simulateFaults;
    bool json = false;
    bool trace = false;

    // The settings the options select: --settings FILE, else the demo settings with
    // --simulate, else the usual search. Throws CommandFailure for a bad settings file.
    Settings LoadSettings() const;
    // The file LoadSettings reads; empty when there is none. At the run's first call, with no
    // file named or found, it makes the user's settings file and says so on stderr (or why it
    // could not): once, whichever command asks first.
    std::string SettingsFile() const;
    // What that first call did.
    const FirstStart& SettingsFirstStart() const { return firstStart_; }

    // The run's standard output and standard error.
    std::ostream& Out() const { return host.out; }
    std::ostream& Err() const { return host.err; }
    // Prints a JSON document on the run's standard output.
    void PrintJson(const nlohmann::json& document) const;
    // The signal that asked the run to stop, or 0: SIGINT or SIGTERM while InterruptSignals
    // notes them, or the host's stop.
    int StopSignal() const;
    // How many times the run was asked to stop: a station ends after the runs in progress at
    // the first and stops waiting for written devices to come back at the second. The host's
    // stop counts as one.
    int StopCount() const;

private:
    mutable bool started_ = false;
    mutable FirstStart firstStart_;
};

}  // namespace quillmar::cli
