/*
 * Accepts a text as a port name when it leads, directly or through links, to an existing character
 * device.
 */
#include "platform/SerialPortName.h"

#include <sys/stat.h>

namespace quillmar {

bool IsSerialPortName(const std::string& text) {
    struct stat status {};
    return ::stat(text.c_str(), &status) == 0 && S_ISCHR(status.st_mode);
}

const char* SerialPortNameExample() {
    return "a serial device such as /dev/ttyUSB0";
}

}  // namespace quillmar
