#pragma once

#include <span>
#include <string>
#include <vector>

#include "device/DeviceEntry.h"
#include "device/PortChannel.h"

namespace quillmar {

// How a HID run knows its own device when it opens it, and again after the device restarted.
enum class HidRefind {
    // The listed row whose type, serial-number and port texts all equal the run's, opened by its
    // interface index: the window's and flash's rule, for one device at a time.
    ListRow,
    // The one listed device with the run's serial number, wherever its index went, opened only
    // when the device on the interface gives that serial number through the open handle: the
    // rule of runs side by side, whose restarting devices move each other's indexes.
    SerialNumber,
    // The listed device at the run's socket with its type and serial number (or none), wherever
    // its index went, opened only when the interface is at that socket (and gives that serial
    // number): the rule of runs side by side on a system that tells sockets, which tells apart
    // devices without a serial number and devices that share one.
    Socket,
};

// Whether `row` is the run's device `own`.
bool IsRunDevice(HidRefind rule, const DeviceEntry& own, const DeviceEntry& row);

// The rows a run may open as its device, in the order to try them. By serial number at most
// one: when several listed devices carry the run's serial number, none of them can be told
// to be the run's, and `refusal` says so.
struct RunDeviceRows {
    std::vector<DeviceEntry> rows;
    std::string refusal;
};
RunDeviceRows FindRunDevice(HidRefind rule, const DeviceEntry& own,
                            std::span<const DeviceEntry> rows);

}  // namespace quillmar
