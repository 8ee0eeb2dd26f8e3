#pragma once

#include <string>
#include <string_view>

namespace quillmar {

// The USB port path in a Linux device path: the name of the USB device the node hangs under
// ("/devices/pci0000:00/0000:00:14.0/usb1/1-1/1-1.3/1-1.3:1.0/0003:0483:5750.0004/hidraw/hidraw3"
// gives "1-1.3"), the last component that is a bus number, a dash and a dotted port chain and
// hangs under its root hub ("usb1") or the hub its chain extends. Empty when there is none (a
// port on the board, a pseudo-terminal, a device on an I2C bus). Read from the path alone, so
// that it also works for a device that has just gone.
std::string UsbLocationOfDevicePath(std::string_view devicePath);

}  // namespace quillmar
