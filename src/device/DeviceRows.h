#pragma once

#include <optional>
#include <string>
#include <vector>

#include "device/DeviceEntry.h"
#include "platform/Platform.h"

namespace quillmar {

// The device list's rows for the devices present now, with the list box's line of each: the
// maker's devices, and with `includeAll` every serial port that can be opened now; at most
// kDeviceTableSize rows, the rest left out. Throws DiscoveryError when the serial ports cannot
// be listed.
struct ListedDevices {
    std::vector<DeviceEntry> rows;
    std::vector<std::string> lines;
    bool hidListed = true;  // false: the HID interfaces could not be listed, none are here
};
ListedDevices ListDeviceRows(const Platform& platform, bool includeAll);

// The maker's devices as ListDeviceRows(platform, false) gives them, or none when they cannot be
// listed now: what a run's reconnect wait looks at, which simply looks again.
std::vector<DeviceEntry> ListMakerRowsOrNone(const Platform& platform);

// The maker's HID devices alone, without touching any serial port: what a watch for a
// restarting HID device looks at.
std::vector<DeviceEntry> ListHidRows(const Platform& platform);
// The same, or nullopt when the HID interfaces could not be listed at all: a watch must not
// take a listing that failed for a bus its device left.
std::optional<std::vector<DeviceEntry>> TryListHidRows(const Platform& platform);

}  // namespace quillmar
