#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/SerialPort.h"

namespace quillmar {

// The system's device name for a port text: "COM" in any letter case (after "\\.\" or not)
// followed by a number the way the C library's strtol reads it, from 0 to 256; nullopt for
// anything else. Always the "\\.\COMn" form, so that a port is never confused with a file
// of that name.
std::optional<std::wstring> ComDeviceName(const std::string& portText);

// Serial ports of Windows by port text (COM3): opened exclusively for overlapped I/O, every
// wait bounded by the port's own time-outs and ended with a cancel.
class WindowsSerialPortOpener : public SerialPortOpener {
public:
    std::unique_ptr<SerialPort> Open(const std::string& portText, std::uint32_t baudRate,
                                     std::string& error) override;
    bool Probe(const std::string& portText, std::string& error) override;
};

}  // namespace quillmar
