/*
 * Answers the arguments that need no window and checks that a window could open at all. The
 * arguments are scanned once, left to right, and the first help or version request ends the scan
 * with exit code 0. Only when the scan finishes is the environment consulted, so both requests
 * work on a machine without a display.
 */
#include "EarlyCommandLine.h"

#include <string_view>

#include "online/ReleaseCatalogue.h"

namespace quillmar::ui {
namespace {

constexpr std::string_view kUsage =
    "Usage: quillmar [--simulate] [--settings FILE]\n"
    "Writes new firmware into the maker's chargers and ESCs through their bootloaders: the\n"
    "desktop window. quillmar-cli does the same from a terminal or a script.\n"
    "\n"
    "  --simulate       simulated devices, demo settings and a demo catalogue, to try the\n"
    "                   tool without hardware\n"
    "  --settings FILE  the settings file to read (otherwise $QUILLMAR_SETTINGS,\n"
    "                   ~/.config/quillmar/quillmar.ini, /etc/quillmar/quillmar.ini)\n"
    "  --help           this text\n"
    "  --version        the program's version\n"
    "\n"
    "The toolkit's own options (-platform NAME, -style NAME, ...) are taken as well.\n"
    "SIGINT and SIGTERM close the window as Exit does, after a running update.\n";

// An empty value counts as unset, so DISPLAY="" is treated like no DISPLAY.
bool Set(const std::function<const char*(const char*)>& variable, const char* name) {
    const char* value = variable(name);
    return value != nullptr && *value != '\0';
}

}  // namespace

std::optional<int> RunEarlyCommandLine(std::span<char* const> arguments, std::ostream& out,
                                       std::ostream& errors,
                                       const std::function<const char*(const char*)>& variable) {
    bool platformChosen = false;
    // Starts at 1 because entry 0 is the program's name; an empty span skips the loop as well.
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string_view argument = arguments[i];
        if (argument == "--help" || argument == "-h") {
            out << kUsage;
            return 0;
        }
        if (argument == "--version") {
            out << "quillmar " << QUILLMAR_VERSION << " (releases compared with " << kOwnVersion
                << ")\n";
            return 0;
        }
        // Remembered rather than acted on, since a later --help must still be honoured. The value
        // itself is not examined here.
        platformChosen = platformChosen || argument == "-platform" || argument == "--platform" ||
                         argument.starts_with("-platform=");
    }
    // An explicit platform, by argument or by QT_QPA_PLATFORM, is enough without a display:
    // offscreen, for instance, needs none.
    if (!platformChosen && !Set(variable, "DISPLAY") && !Set(variable, "WAYLAND_DISPLAY") &&
        !Set(variable, "QT_QPA_PLATFORM")) {
        errors << "quillmar: no display found (neither DISPLAY nor WAYLAND_DISPLAY is set); "
                  "quillmar-cli works without one\n";
        return 1;
    }
    return std::nullopt;
}

}  // namespace quillmar::ui
