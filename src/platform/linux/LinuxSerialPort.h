#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/SerialPort.h"

namespace quillmar {

// Serial ports of Linux by device path (/dev/ttyACM0): termios2 for any baud rate, TIOCEXCL
// and an exclusive flock for the exclusive hold, poll for the time-outs.
class LinuxSerialPortOpener : public SerialPortOpener {
public:
    std::unique_ptr<SerialPort> Open(const std::string& portText, std::uint32_t baudRate,
                                     std::string& error) override;
    bool Probe(const std::string& portText, std::string& error) override;
};

}  // namespace quillmar
