#pragma once

#include "platform/SerialPortEnumerator.h"

namespace quillmar {

// The present serial ports through SetupAPI's serial-port interface class: each port's device
// interface path, its port name from the device's registry key, friendly name and description,
// the description the device reports on its bus (a USB device's product string) and, for a
// USB port, the socket of its USB device.
class SetupApiSerialPortEnumerator : public SerialPortEnumerator {
public:
    std::vector<SerialPortInfo> Enumerate() override;
};

}  // namespace quillmar
