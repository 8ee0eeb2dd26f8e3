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
        unopened.push_back({device.path, device.error, false, device.unreadable});
    }
    return unopened;
}

std::string UnopenedDevicesReport(const std::vector<UnopenedDevice>& unopened) {
    std::string report;
    const auto count = static_cast<std::size_t>(
        std::count_if(unopened.begin(), unopened.end(),
                      [](const UnopenedDevice& device) { return !device.unreadable; }));
    if (count > 0) {
        report = std::to_string(count) + (count == 1 ? " maker device could not be opened:"
                                                     : " maker devices could not be opened:");
        for (const UnopenedDevice& device : unopened) {
            // A charger that does not open is left out of the list; an ESC is listed all the
            // same.
            if (!device.unreadable) {
                report += "\n  " + device.error + (device.listed ? "" : " (not listed)");
            }
        }
    }
    const std::size_t unreadable = unopened.size() - count;
    if (unreadable > 0) {
        report += std::string(report.empty() ? "" : "\n") + std::to_string(unreadable) +
                  (unreadable == 1 ? " maker device is left out of the list:"
                                   : " maker devices are left out of the list:");
        for (const UnopenedDevice& device : unopened) {
            if (device.unreadable) {
                report += "\n  " + device.error;
            }
        }
    }
    if (report.empty()) {
        return {};
    }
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
