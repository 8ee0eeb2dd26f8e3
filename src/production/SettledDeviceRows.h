#pragma once

#include <vector>

#include "device/DeviceEntry.h"
#include "platform/Platform.h"

namespace quillmar {

// The maker's devices plugged in now, as the device list's rows. HID interfaces are listed one
// index at a time, so a listing taken while a charger restarts may show another device twice or
// not at all, as its index moves under the listing: a device written a moment ago would look
// unplugged, or two would carry one serial number. Two listings in a row that agree are taken as
// what is plugged in (the last of a few, when none do). Throws DiscoveryError as ListDeviceRows.
std::vector<DeviceEntry> ListSettledDeviceRows(const Platform& platform);

}  // namespace quillmar
