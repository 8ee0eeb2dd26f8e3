#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/windows/SingleInstanceMutex.h"

namespace quillmar::win32 {

// The program's start: the common controls, OLE, the random seed, the single-instance guard,
// the command line, the settings and the platform (the machine's devices, or the simulated
// bench with --simulate), then the main window until it closes.
class CQuillmarApp {
public:
    // What the command line asks for.
    struct Options {
        bool registrationOnly = false;  // /Register, /Regserver, /Unregister, /Unregserver
        bool simulate = false;
        std::string settingsFile;
        // Pictures of the main window and the download dialog go into this folder, and the
        // program ends (for the documentation).
        std::string screenshotFolder;
    };

    static constexpr const char* kAlreadyRunning = "The program have run already!";

    // Program name first, UTF-8.
    static Options ParseCommandLine(const std::vector<std::string>& arguments);
    // The process's own command line, split as the system splits it.
    static std::vector<std::string> CommandLineArguments();

    // The single-instance guard named `applicationName`: held while the result lives. Null
    // when another copy holds it, after a box has told the operator so.
    static std::unique_ptr<SingleInstanceMutex> ClaimSingleInstance(
        const std::string& applicationName);

    // Runs the program; returns the process's exit status.
    int InitInstance(const std::vector<std::string>& arguments);
};

}  // namespace quillmar::win32
