/*
 * Turns the command line of the simulated device into a DevsimOptions and holds the help text. The
 * first argument decides the course: a request for help or the version returns at once, and
 * otherwise it must name the device, whose options are then read from left to right. The first
 * mistake ends the reading with a UsageError, so a caller gets either complete options or a
 * message to print. Text from the user is quoted through Shown before it enters such a message.
 */
#include "DevsimOptions.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

namespace quillmar::devsim {
namespace {

// An argument as it may be shown on a terminal: bytes that would steer it appear escaped.
std::string Shown(const std::string& argument) {
    std::string shown;
    for (const char c : argument) {
        // Where char is signed, a byte such as 0xC3 would be negative and pass for a control
        // character. Unsigned, it is above 0x7F and goes through unchanged, so UTF-8 names stay
        // readable. The escape byte 0x1B becomes the four characters \x1B.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            shown += escaped;
        } else {
            shown += c;
        }
    }
    return "'" + shown + "'";
}

// Both bounds are allowed values. from_chars skips no leading blanks and takes no plus sign,
// reports empty or overflowing text as an error, and stops at the first character that is no
// digit. Comparing `end` with the end of the text therefore refuses "12x", while "300" for 0 to
// 255 is read whole and then fails the range.
int Number(const std::string& option, const std::string& text, int lowest, int highest) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < lowest ||
        value > highest) {
        throw UsageError(option + " takes a whole number from " + std::to_string(lowest) + " to " +
                         std::to_string(highest) + ", not " + Shown(text));
    }
    return value;
}

}  // namespace

DevsimOptions ParseDevsimArguments(const std::vector<std::string>& arguments) {
    DevsimOptions options;
    if (arguments.empty()) {
        throw UsageError("no device given; the only one is 'serial'");
    }
    if (arguments.front() == "--help" || arguments.front() == "-h") {
        options.help = true;
        return options;
    }
    // Accepted only as the first argument; after "serial" it is an unknown option.
    if (arguments.front() == "--version") {
        options.version = true;
        return options;
    }
    if (arguments.front() != "serial") {
        throw UsageError("unknown device " + Shown(arguments.front()) +
                         "; the only one is 'serial'");
    }

    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string& option = arguments[i];
        // Leaves the rest unread, so mistakes after it go unreported, while one before it has
        // already thrown.
        if (option == "--help" || option == "-h") {
            options.help = true;
            return options;
        }
        if (option == "--any-speed") {
            options.anySpeed = true;
            continue;
        }
        // Settled before a value is looked for, so that a misspelt option at the end is called
        // unknown and not said to lack a value. A new option with a value must be added here as
        // well as to the chain below.
        const bool takesValue = option == "--out" || option == "--settings" ||
                                option == "--device-type" || option == "--fault" ||
                                option == "--unplug-after-blocks";
        if (!takesValue) {
            throw UsageError("unknown option " + Shown(option));
        }
        if (i + 1 >= arguments.size()) {
            throw UsageError(option + " needs a value");
        }
        // The next argument is taken whatever it looks like: "--out --help" names a file "--help".
        // Moving `i` on keeps the value from being read as an option.
        const std::string& value = arguments[++i];
        if (option == "--out") {
            if (value.empty()) {
                throw UsageError("--out needs a file name");
            }
            options.outPath = value;
        } else if (option == "--settings") {
            if (value.empty()) {
                throw UsageError("--settings needs a file name");
            }
            options.settingsPath = value;
        } else if (option == "--device-type") {
            // The cast loses nothing, as Number has already held the value to 0 to 255.
            options.deviceType = static_cast<std::uint8_t>(Number(option, value, 0, 255));
        } else if (option == "--unplug-after-blocks") {
            // Zero is a real value here, distinct from the unset optional: the device is then
            // unplugged at the first Tend.
            options.unplugAfterBlocks = Number(option, value, 0, 1 << 20);
        } else if (value == "esc-silent") {
            // Only --fault is left by this point. Silence wins in either order: it overwrites
            // whatever is there, while esc-late changes nothing but a zero. With both given the
            // result is -1, and esc-late given twice still leaves one unanswered wake.
            options.silentWakes = -1;
        } else if (value == "esc-late") {
            if (options.silentWakes == 0) {
                options.silentWakes = 1;
            }
        } else {
            throw UsageError("unknown fault " + Shown(value) + "; the faults are esc-late and " +
                             "esc-silent");
        }
    }
    return options;
}

// The ranges, the default device type and the fault names are written out by hand, so a change to
// the parser or to the defaults in DevsimOptions has to be repeated here. The text ends with its
// own newline, and main prints it as it is.
std::string DevsimHelp() {
    return R"(NAME
    quillmar-devsim - a simulated Tarvo ESC on a pseudo-terminal

SYNOPSIS
    quillmar-devsim serial [--out FILE] [--settings FILE] [--device-type N]
                           [--fault NAME]... [--unplug-after-blocks N] [--any-speed]
    quillmar-devsim --help | --version

DESCRIPTION
    Serves the serial bootloader of an ESC on a new pseudo-terminal and prints the
    terminal's path (/dev/pts/N) as one line on standard output. The window and
    quillmar-cli write images into it as into a real ESC on a USB serial port:
    quillmar-cli flash IMAGE --port /dev/pts/N. Under Wine, a COM port of the Wine
    prefix linked to that path ($WINEPREFIX/dosdevices/com9) makes it COM9.

    The device checks the type-check record, the wake sequence, the length and
    every 16-byte block with its checksum, and keeps the body it unmasks. What goes
    wrong on its side is said on standard error. It runs until it is stopped
    (Ctrl+C, SIGTERM, the end of its terminal session) or unplugged.

OPTIONS
    --out FILE
        Write the body of each transfer that runs to its end to FILE, through a
        temporary file beside it that is renamed over it when complete.

    --settings FILE
        The settings whose WireMask the body is unmasked with. Without it, the
        tool's own settings file if there is one ($QUILLMAR_SETTINGS,
        ~/.config/quillmar/quillmar.ini, /etc/quillmar/quillmar.ini), else the
        demo settings that quillmar-cli --simulate uses.

    --device-type N
        The device-type byte (0 to 255) of the images the device accepts; an
        image for another type is refused with NAK. Default: 2, the ESC of the
        demo.

    --fault NAME
        esc-late: the first wake sequence goes unanswered, as by an ESC that is
        powered a moment late. esc-silent: no wake sequence is ever answered.
        May be given more than once.

    --unplug-after-blocks N
        The device is unplugged after it has accepted N data blocks: the
        pseudo-terminal vanishes under the tool in the middle of the transfer,
        and the program ends.

    --any-speed
        Answer the wake sequence at any line speed. A real ESC answers it only at
        128000 baud, and so does this one unless told otherwise; a program that
        cannot set that rate on a pseudo-terminal (Wine sets 38400 for it) needs
        this option.

    --help
        Show this text.

    --version
        Show the version.

EXIT STATUS
    0 when stopped or unplugged, 1 when the device cannot be set up, 2 for a
    usage error.
)";
}

}  // namespace quillmar::devsim
