#pragma once

#include <windows.h>
// SetupAPI needs the Windows types above it.
#include <setupapi.h>

#include <string>

namespace quillmar {

// The COM name a serial port was given ("COM7"), from the device's own registry key; empty
// when the device has none.
std::string ComPortName(HDEVINFO list, SP_DEVINFO_DATA& device);

}  // namespace quillmar
