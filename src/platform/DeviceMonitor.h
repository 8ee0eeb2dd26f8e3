#pragma once

#include <vector>

namespace quillmar {

// A change among the serial ports and HID interfaces.
enum class DeviceChange {
    Arrival,       // a device came
    Removal,       // a device went
    NodesChanged,  // something else about the devices changed
};

// Watches for serial ports and HID interfaces coming and going. An event loop waits for
// Fd() to become readable and then takes the changes; a loop without descriptors may call
// TakeChanges() at any time, it never blocks.
class DeviceMonitor {
public:
    virtual ~DeviceMonitor() = default;

    // A descriptor that is readable while changes are pending; -1 when there is none.
    virtual int Fd() const = 0;
    // The changes since the last call, oldest first; empty when there are none.
    virtual std::vector<DeviceChange> TakeChanges() = 0;
};

}  // namespace quillmar
