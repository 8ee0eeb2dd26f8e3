// quillmar-devsim: a simulated ESC on a pseudo-terminal, for trying the tool without a device
// and for the tests of the Windows build under Wine.

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <iostream>
#include <string>
#include <system_error>
#include <vector>

#include "DevsimOptions.h"
#include "SimulatedEsc.h"
#include "platform/OutputFile.h"
#include "settings/Settings.h"

namespace {

using quillmar::Settings;
using quillmar::devsim::DevsimOptions;

constexpr int kSuccess = 0;
constexpr int kFailure = 1;
constexpr int kUsage = 2;
// How often the device is looked at for a finished body, complaints and its unplugging.
constexpr long kTendIntervalNs = 20'000'000;

class SetupFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The settings named, else the tool's own, else the demo settings: by default the device
// agrees with the tool (and with quillmar-cli --simulate) on the wire mask.
Settings LoadSettings(const DevsimOptions& options) {
    std::string path = Settings::Locate(options.settingsPath);
    if (path.empty()) {
        path = Settings::DemoSettingsPath();
    }
    if (path.empty()) {
        throw SetupFailure(
            "no settings file found and the demo settings (quillmar-demo.ini) are not "
            "installed; name one with --settings");
    }
    Settings settings;
    try {
        settings = Settings::Load(path);
    } catch (const quillmar::SettingsError& error) {
        throw SetupFailure(error.what());
    }
    if (!settings.wireMask) {
        throw SetupFailure(path +
                           " has no WireMask in [Protocol], which the device unmasks the body "
                           "with");
    }
    return settings;
}

// A target that could never be written fails now, not after the first transfer.
void CheckOutPath(const std::string& path) {
    if (path.empty()) {
        return;
    }
    quillmar::OutputFile trial;
    if (const std::optional<std::string> failure = trial.Open(path)) {
        throw SetupFailure(*failure);
    }
}

int Serve(const DevsimOptions& options) {
    // Without it the terminal would take its descriptor, and the path would go into the
    // terminal itself.
    if (fcntl(STDOUT_FILENO, F_GETFD) < 0) {
        throw SetupFailure("standard output is closed: the terminal's path would go nowhere");
    }
    // The signals that stop the device are taken here, in turn with tending it; every thread
    // started from now on inherits the mask.
    sigset_t stops;
    sigemptyset(&stops);
    for (const int stop : {SIGINT, SIGTERM, SIGHUP}) {
        sigaddset(&stops, stop);
    }
    pthread_sigmask(SIG_BLOCK, &stops, nullptr);
    // A reader of the path that has gone away is told by a failed write, not by a signal.
    signal(SIGPIPE, SIG_IGN);

    const Settings settings = LoadSettings(options);
    CheckOutPath(options.outPath);
    quillmar::devsim::SimulatedEsc esc(options, settings);

    std::cout << esc.Path() << std::endl;
    if (!std::cout) {
        throw SetupFailure("cannot write the terminal's path on standard output");
    }
    const timespec interval{0, kTendIntervalNs};
    for (;;) {
        const bool stopped = sigtimedwait(&stops, nullptr, &interval) > 0;
        // A body that came in just before the stop is still written out.
        if (!esc.Tend(std::cerr) || stopped) {
            return kSuccess;
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    using namespace quillmar::devsim;
    DevsimOptions options;
    try {
        options = ParseDevsimArguments(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const UsageError& error) {
        std::cerr << "quillmar-devsim: " << error.what() << " (see quillmar-devsim --help)\n";
        return kUsage;
    }
    if (options.help) {
        std::cout << DevsimHelp();
        return kSuccess;
    }
    if (options.version) {
        std::cout << "quillmar-devsim " << QUILLMAR_VERSION << '\n';
        return kSuccess;
    }
    try {
        return Serve(options);
    } catch (const SetupFailure& failure) {
        std::cerr << "quillmar-devsim: " << failure.what() << '\n';
    } catch (const std::system_error& error) {
        std::cerr << "quillmar-devsim: " << error.what() << '\n';
    }
    return kFailure;
}
