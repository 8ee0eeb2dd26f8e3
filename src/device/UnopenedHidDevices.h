#pragma once

#include <string>
#include <vector>

#include "platform/Hid.h"

namespace quillmar {

// A maker's HID interface that is present but does not open.
struct UnopenedHidDevice {
    std::string path;
    std::string error;  // what the open ran into, naming the interface
};

// The maker's HID interfaces that the device search leaves out because they cannot be opened
// (most often for want of permission), in interface order. Nothing when the interfaces cannot
// be listed: the device search then reports that itself.
std::vector<UnopenedHidDevice> FindUnopenedHidDevices(HidBus& bus);

}  // namespace quillmar
