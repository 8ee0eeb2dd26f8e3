/*
 * Takes text for a port name exactly when ComDeviceName gives a value for it.
 */
#include "platform/SerialPortName.h"

#include "platform/windows/WindowsSerialPort.h"

namespace quillmar {

bool IsSerialPortName(const std::string& text) {
    return ComDeviceName(text).has_value();
}

const char* SerialPortNameExample() {
    return "a COM port such as COM5";
}

}  // namespace quillmar
