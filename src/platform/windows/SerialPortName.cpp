#include "platform/SerialPortName.h"

#include "platform/windows/WindowsSerialPort.h"

namespace quillmar {

bool IsSerialPortName(const std::string& text) {
    return ComDeviceName(text).has_value();
}

}  // namespace quillmar
