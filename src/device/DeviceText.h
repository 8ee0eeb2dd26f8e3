#pragma once

#include <string>

#include "device/DeviceEntry.h"

namespace quillmar {

// A device row as the operator reads it in every line about it: its port, type and serial
// number ("HID1 (Tarvo Zentaris Charger, S/N ZC0000000001)"; a plain serial port is
// "/dev/ttyS0 (a plain serial port)").
std::string DeviceText(const DeviceEntry& device);

}  // namespace quillmar
