#pragma once

#include <libudev.h>

#include <string>

namespace quillmar {

// The port path of the USB device that `device` hangs under ("1-1.3"), from udev's device tree:
// what UsbLocationOfDevicePath reads out of the device's path. Empty when no USB device is above
// it.
std::string UdevUsbLocation(udev_device* device);

// The same for a hidraw node as hidapi names it (/dev/hidraw3), found in udev by its name
// without opening the node. Empty when udev knows no hidraw device with that node, as when it
// left since it was listed.
std::string UdevUsbLocationOfHidrawNode(udev* context, const std::string& node);

}  // namespace quillmar
