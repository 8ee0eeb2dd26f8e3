#pragma once

#include <QStringList>

#include <functional>
#include <optional>
#include <string>

namespace quillmar::ui {

class QuillmarWindow;

// The program's start: the single-instance guard, the random seed, the command line, the
// settings and the platform (the machine's devices, or the simulated bench with --simulate),
// then the main window until it closes.
class CQuillmarApp {
public:
    // What the command line asks for.
    struct Options {
        bool registrationOnly = false;  // /Register, /Regserver, /Unregister, /Unregserver
        bool simulate = false;
        std::string settingsFile;
    };

    static constexpr const char* kAlreadyRunning = "The program have run already!";

    // Arguments as QApplication leaves them (its own options removed), program name first.
    static Options ParseCommandLine(const QStringList& arguments);

    // Runs the program; returns the process's exit status. `opened` runs once the window is
    // up (the screenshot tool drives the window from there).
    int InitInstance(const QStringList& arguments,
                     const std::function<void(QuillmarWindow&)>& opened = {});
};

}  // namespace quillmar::ui
