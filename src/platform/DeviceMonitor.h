#pragma once

#include <string>
#include <vector>

namespace quillmar {

// A change among the serial ports and HID interfaces.
enum class DeviceChange {
    Arrival,       // a device came
    Removal,       // a device went
    NodesChanged,  // something else about the devices changed
};

// One change as the system reported it, with the device node it concerns where the system
// names one: what tells a restarting device's own leaving and coming back from another
// device's.
struct DeviceEvent {
    DeviceChange change = DeviceChange::NodesChanged;
    // The node that came or went, as HidInterfaceInfo::path or SerialPortInfo::openPath name it
    // (/dev/hidraw3, \\?\hid#vid_0483&pid_5750#...); empty when the system does not say.
    std::string node;
    // The USB port path of the device ("1-1.3"), where the system says; empty otherwise.
    std::string location;

    bool operator==(const DeviceEvent&) const = default;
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
    virtual std::vector<DeviceEvent> TakeChanges() = 0;
    // Whether the system delivers its device events here at all. Where it does not (no device
    // manager running, a container), whoever needs to know what is plugged in looks for
    // itself every now and then.
    virtual bool EventsArrive() const = 0;
};

}  // namespace quillmar
