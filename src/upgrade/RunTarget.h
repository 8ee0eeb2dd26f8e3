#pragma once

#include <cstdint>
#include <set>
#include <span>
#include <string>

#include "device/DeviceEntry.h"
#include "device/PortChannel.h"
#include "upgrade/HidRunIdentity.h"

namespace quillmar {

// The device a run was started on, resolved once at its start. Every open of the run opens
// this device or fails: whatever the device list shows meanwhile, another row never becomes
// the run's device.
//
// A serial device is its port (a device path or COM name); one that gives a serial number is
// opened only while the system still lists that port as the device with that serial number,
// since a port name freed by an unplugged device may be given to the next one plugged in. A HID
// device is its row: the interface index with its type and serial number; a device that gives a
// serial number is opened only when the device on that interface gives the same one through the
// open handle, so a device that took the index meanwhile is refused. By the serial-number rule
// (runs side by side) a HID device may come back at any index.
struct RunTarget {
    DeviceEntry device;
    HidRefind rule = HidRefind::ListRow;

    bool IsHid() const { return device.IsHid(); }
    // A port listed only because all serial ports are: woken at 9600 baud first.
    bool IsPlainSerialPort() const {
        return device.typeText == "COMx" && device.serialText.empty();
    }
    // "/dev/ttyACM0", "HID1 (S/N ZE2409000042) at 1-1.3".
    std::string Describe() const;
};

// Opens the target itself on `channel` (serial: at `baudRate`); false, with the channel
// closed and its LastError() saying why, when it does not open or is another device.
bool OpenTarget(PortChannel& channel, const RunTarget& target, std::uint32_t baudRate);

// What a run saw of the bus when it last let its device go: the node it had open, and the
// other HID devices' nodes then. Where the system gives no socket, the device that comes back
// after a restart is told by it: a node like it that was not there before (or its own again).
struct RunBusMemory {
    std::string ownNode;
    std::set<std::string> otherNodes;
};

// Opens the target among `rows` (a fresh listing), after a HID device restarted: a row that is
// the target by the target's rule, opened and confirmed as above. A target without a serial
// number or socket is known by `memory` where the run has one: a row of its kind on its own
// node or on a node that is new; without one, it is not opened while another HID device
// without either is listed, since either could be at its index. `problem` says why none was
// opened.
bool OpenTargetAmong(PortChannel& channel, const RunTarget& target,
                     std::span<const DeviceEntry> rows, std::string& problem,
                     const RunBusMemory* memory = nullptr);

}  // namespace quillmar
