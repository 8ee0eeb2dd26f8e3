#include "device/DeviceText.h"

namespace quillmar {

std::string DeviceText(const DeviceEntry& device) {
    if (device.typeText == "COMx" && device.serialText.empty()) {
        return device.portText + " (a plain serial port)";
    }
    return device.portText + " (" + device.typeText + ", " +
           (device.serialText.empty() ? std::string("no serial number")
                                      : "S/N " + device.serialText) +
           ")";
}

}  // namespace quillmar
