#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "device/SSerInfo.h"

namespace quillmar {

// One row of the device list.
struct DeviceEntry {
    std::string typeText;    // the product string, or "COMx" for a plain serial port
    std::string serialText;  // empty for a plain serial port
    std::string portText;    // what PortChannel::Open is given
    // The socket the device is plugged into: its USB port path ("1-1.3"); empty where the
    // system gives none. A restarting device comes back at its socket.
    std::string location;
    // The system's node of the device as listed (/dev/hidraw3); a restart gives it a new one.
    // A fact of the listing, not of the device: rows are compared without it.
    std::string node;

    bool IsHid() const { return portText.starts_with("HID"); }

    // The same device at the same socket: the three texts and the location.
    bool operator==(const DeviceEntry& other) const {
        return typeText == other.typeText && serialText == other.serialText &&
               portText == other.portText && location == other.location;
    }
};

// The rows behind the list box; row i belongs to line i.
constexpr std::size_t kDeviceTableSize = 32;
using DeviceTable = std::array<DeviceEntry, kDeviceTableSize>;

// Field `index` (from 0) of `text` split at "#"; empty when the text has fewer fields.
std::string HashField(std::string_view text, std::size_t index);
// The port text in a friendly name: the text of its last parenthesised part, from the last "("
// before its last ")" to the first ")" after that "("; empty when there is none.
std::string PortTextOf(std::string_view friendlyName);

// The row of a maker's device and its line in the list box.
DeviceEntry MakerDeviceEntry(const SSerInfo& record);
std::string MakerDeviceLine(const DeviceEntry& entry);
// The row of any other serial port; its line is the record's friendly name.
DeviceEntry PlainPortEntry(const SSerInfo& record);

}  // namespace quillmar
