#include "AccessHint.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "device/UnopenedHidDevices.h"

namespace quillmar::cli {

std::string PermissionHint() {
    return "the udev rules give the user at the seat access: see \"Device permissions on "
           "Linux\" in the README (/usr/share/doc/quillmar/README.md), then plug the device in "
           "again";
}

bool IsPermissionError(std::string_view error) {
    // The reasons come from strerror() in the C locale, whichever layer wrapped them.
    return error.find(std::strerror(EACCES)) != std::string_view::npos ||
           error.find(std::strerror(EPERM)) != std::string_view::npos;
}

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
    if (std::any_of(unopened.begin(), unopened.end(), [](const UnopenedHidDevice& device) {
            return IsPermissionError(device.error);
        })) {
        report += "\n" + PermissionHint();
    }
    return report;
}

}  // namespace quillmar::cli
