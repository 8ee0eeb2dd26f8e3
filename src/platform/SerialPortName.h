#pragma once

#include <string>

namespace quillmar {

// Whether `text` names a serial port of this system the way a user types one: a character
// device's path on Linux (which must exist), COM followed by a number on Windows (present or
// not: opening it tells). Lets a port that no enumeration lists still be chosen by name.
bool IsSerialPortName(const std::string& text);

// How this system's serial ports are named, for help and messages: "a serial device such as
// /dev/ttyUSB0" on Linux, "a COM port such as COM5" on Windows.
const char* SerialPortNameExample();

}  // namespace quillmar
