#pragma once

#include "platform/SerialPortEnumerator.h"

namespace quillmar {

// The serial ports (tty devices backed by hardware) as udev knows them. A USB port's bus
// description is the product string of its USB device and its interface path carries the USB
// serial number: "usb#vid_0483&pid_5740#<serial>#/dev/ttyACM0".
class UdevSerialPortEnumerator : public SerialPortEnumerator {
public:
    std::vector<SerialPortInfo> Enumerate() override;
};

}  // namespace quillmar
