#include "PortChoice.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>

#include "CliContext.h"
#include "device/UnopenedDevices.h"
#include "platform/SerialPortName.h"

namespace quillmar::cli {
namespace {

bool SameIgnoringCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // The casts matter: std::tolower is undefined for negative values, which a plain
               // char above 127 can be.
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// A listed port text or serial number that `port` spells in other letter case ("hid1").
std::string SameNameInOtherCase(const std::vector<DeviceEntry>& rows, const std::string& port) {
    for (const DeviceEntry& entry : rows) {
        for (const std::string* name : {&entry.portText, &entry.serialText}) {
            if (!name->empty() && SameIgnoringCase(*name, port)) {
                return *name;
            }
        }
    }
    return {};
}

}  // namespace

DeviceEntry ChooseNamedPort(const std::vector<DeviceEntry>& rows, const Platform& platform,
                            const std::string& port) {
    for (const DeviceEntry& entry : rows) {
        if (entry.portText == port) {
            return entry;
        }
    }
    // A serial number, unlike a pseudo-terminal's path, stays the same from one start to the
    // next.
    for (const DeviceEntry& entry : rows) {
        if (!entry.serialText.empty() && entry.serialText == port) {
            return entry;
        }
    }
    if (IsSerialPortName(port)) {
        return DeviceEntry{"COMx", "", port, {}, {}};
    }

    std::string text = port +
                       " is neither a port nor a serial number that `quillmar-cli list` shows, "
                       "nor " +
                       SerialPortNameExample();
    if (const std::string meant = SameNameInOtherCase(rows, port); !meant.empty()) {
        text += " (did you mean " + meant + "?)";
    }
    if (const std::string unlisted = UnopenedDevicesReport(platform); !unlisted.empty()) {
        text += "\n" + unlisted;
    }
    throw CLI::ValidationError("--port", text);
}

}  // namespace quillmar::cli
