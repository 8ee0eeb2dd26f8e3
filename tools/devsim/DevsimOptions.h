#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace quillmar::devsim {

// What the command line asks of the simulated ESC.
struct DevsimOptions {
    bool help = false;
    bool version = false;

    std::string outPath;       // where the received body goes; empty: nowhere
    std::string settingsPath;  // empty: the tool's own lookup, then the demo settings
    std::uint8_t deviceType = 2;
    // Wake sequences left unanswered before the device answers; -1: it never answers.
    int silentWakes = 0;
    std::optional<int> unplugAfterBlocks;
    bool anySpeed = false;
};

// The names --fault takes: the faults of the command line's simulated bench that a device on
// a pseudo-terminal can show.
inline constexpr const char* kFaultNames[] = {"esc-late", "esc-silent"};

// A command line that asks for nothing this program does; the text says what was wrong.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reads the arguments after the program's name. Throws UsageError.
DevsimOptions ParseDevsimArguments(const std::vector<std::string>& arguments);

// The help text, laid out like a manual page.
std::string DevsimHelp();

}  // namespace quillmar::devsim
