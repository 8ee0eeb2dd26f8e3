#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>

namespace quillmar {

// Which device of an ancestry is the USB device whose socket says where the first one is
// plugged in. `instanceIds` are the system's device instance ids from the device itself up
// towards the root of the device tree: a HID collection, the USB interface of a composite
// device, the USB device, its hub ("HID\VID_0483&PID_5750&MI_00\8&2F0A1B3C&0&0000",
// "USB\VID_0483&PID_5750&MI_00\7&1C2B3A4D&0&0000", "USB\VID_0483&PID_5750\205E3A8B5632", ...).
//
// The device itself may be of another bus that its USB device's driver made (HID, FTDIBUS);
// between it and the USB device only interfaces of that USB device ("&MI_") may stand. A
// Bluetooth device, whose radio is often a USB device, or anything reached through a further
// bus, is on no socket of its own: nullopt, as for a device with no USB device above it.
std::optional<std::size_t> UsbDeviceInAncestry(std::span<const std::string> instanceIds);

}  // namespace quillmar
