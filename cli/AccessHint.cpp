/*
 * Turns the HID devices that would not open into text for the operator: a line with their number,
 * one indented error for each, and a closing hint if access was refused.
 */
#include "AccessHint.h"

#include <algorithm>

#include "device/UnopenedHidDevices.h"

namespace quillmar::cli {

std::string UnopenedDevicesReport(const Platform& platform) {
    const std::vector<UnopenedHidDevice> unopened = FindUnopenedHidDevices(platform.hid);
    if (unopened.empty()) {
        return {};
    }
    const std::size_t count = unopened.size();
    std::string report = std::to_string(count) +
                         (count == 1 ? " maker device could not be opened and is"
                                     : " maker devices could not be opened and are") +
                         " not listed:";
    for (const UnopenedHidDevice& device : unopened) {
        report += "\n  " + device.error;
    }
    // One refused device is enough for the hint, which appears once however many were refused.
    if (std::any_of(unopened.begin(), unopened.end(), [](const UnopenedHidDevice& device) {
            return IsPermissionError(device.error);
        })) {
        report += "\n" + PermissionHint();
    }
    return report;
}

}  // namespace quillmar::cli
