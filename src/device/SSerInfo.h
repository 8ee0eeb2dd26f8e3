#pragma once

#include <string>

namespace quillmar {

// One candidate device found by the device search: a serial port or one of the maker's HID
// devices.
struct SSerInfo {
    // The port's interface path; for a HID device "##" followed by its serial number. The
    // device list reads the serial number as the third "#"-separated field.
    std::string interfacePath;
    std::string portName;  // the platform's short port name; empty on Linux and for HID
    // What the operator sees: a description followed by the port text in parentheses; for a
    // HID device "Tarvo USB(HID<index>)".
    std::string friendlyName;
    bool isMakerDevice = false;  // always true for HID devices
    std::string description;
    // The product string the device reports on its bus; for a HID device its product string.
    std::string busDescription;
    int hidIndex = -1;  // the interface index of a HID device
    // What opens a serial port for the include-all probe; empty for HID devices.
    std::string openPath;
    // Where the device is plugged in (HidInterfaceInfo::location); empty where the system
    // gives none.
    std::string location;
    // The system's node of the device now (/dev/hidraw3, /dev/ttyACM0): a restart makes a new
    // one, which is how its leaving is told from its staying.
    std::string node;
};

}  // namespace quillmar
