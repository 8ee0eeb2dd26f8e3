#pragma once

#include <string>
#include <vector>

#include "platform/Platform.h"

namespace quillmar {

// A maker's serial device that is listed but whose port does not open now.
struct UnopenedSerialDevice {
    std::string port;   // the port text the device list shows
    std::string error;  // what the open ran into, naming the port
};

// The maker's serial devices whose ports cannot be opened now (no permission, held by another
// program), in the system's order. Nothing when the ports cannot be listed: the device search
// then reports that itself.
std::vector<UnopenedSerialDevice> FindUnopenedSerialDevices(const Platform& platform);

}  // namespace quillmar
