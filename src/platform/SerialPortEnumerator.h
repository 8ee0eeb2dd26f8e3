#pragma once

#include <string>
#include <vector>

namespace quillmar {

// One serial port of the system, with the names the device list needs.
struct SerialPortInfo {
    // The port's interface path; for a USB port its third "#"-separated field is the USB serial
    // number ("usb#vid_0483&pid_5740#<serial>#/dev/ttyACM0"), otherwise the device path.
    std::string interfacePath;
    // What SerialPortOpener::Open takes to open the port ("/dev/ttyACM0").
    std::string openPath;
    // The platform's short port name where it has one (COM3); empty on Linux.
    std::string portName;
    // Description followed by the port text in parentheses: "Tarvo ESC (/dev/ttyACM0)".
    std::string friendlyName;
    std::string description;
    // The product string the device reports on its bus; empty when it reports none.
    std::string busDescription;
    // Where the device is plugged in, as HidInterfaceInfo::location; empty where the system
    // gives none (a port on the board itself, a pseudo-terminal).
    std::string location;
};

// Lists the serial ports that are present now. Throws EnumerationError when the system's
// enumeration itself fails.
class SerialPortEnumerator {
public:
    virtual ~SerialPortEnumerator() = default;

    virtual std::vector<SerialPortInfo> Enumerate() = 0;
};

}  // namespace quillmar
