/*
 * Joins the results of the serial and HID searches into one list and turns such a list into text
 * for the operator. The searches run anew on each call that takes a Platform and try to open the
 * devices, so the answer holds for that moment only. A search that cannot list its devices adds
 * nothing, and the other one still counts.
 */
#include "device/UnopenedDevices.h"

#include <algorithm>

#include "device/UnopenedHidDevices.h"
#include "device/UnopenedSerialDevices.h"
#include "platform/AccessHint.h"

namespace quillmar {

std::vector<UnopenedDevice> FindUnopenedDevices(const Platform& platform) {
    std::vector<UnopenedDevice> unopened;
    for (const UnopenedSerialDevice& device : FindUnopenedSerialDevices(platform)) {
        unopened.push_back({device.port, device.error, true});
    }
    for (const UnopenedHidDevice& device : FindUnopenedHidDevices(platform.hid)) {
        unopened.push_back({device.path, device.error, false});
    }
    return unopened;
}

std::string UnopenedDevicesReport(const std::vector<UnopenedDevice>& unopened) {
    if (unopened.empty()) {
        return {};
    }
    const std::size_t count = unopened.size();
    std::string report =
        std::to_string(count) +
        (count == 1 ? " maker device could not be opened:" : " maker devices could not be opened:");
    for (const UnopenedDevice& device : unopened) {
        // A charger that does not open is left out of the list; an ESC is listed all the same.
        report += "\n  " + device.error + (device.listed ? "" : " (not listed)");
    }
    // One refused device is enough for the hint, which follows the device lines once however many
    // were refused.
    if (std::any_of(unopened.begin(), unopened.end(),
                    [](const UnopenedDevice& device) { return IsPermissionError(device.error); })) {
        report += "\n" + PermissionHint();
    }
    return report;
}

std::string UnopenedDevicesReport(const Platform& platform) {
    return UnopenedDevicesReport(FindUnopenedDevices(platform));
}

}  // namespace quillmar
