#pragma once

#include <string>
#include <vector>

#include "platform/Hid.h"

namespace quillmar {

// A maker's HID interface that is present but that the device search leaves out.
struct UnopenedHidDevice {
    std::string path;
    std::string error;        // what the open ran into, naming the interface
    bool unreadable = false;  // it opens, but its product or serial-number string cannot be read
};

// The maker's HID interfaces that the device search leaves out, in interface order: those that
// cannot be opened (most often for want of permission), and those whose product or
// serial-number string cannot be read. Nothing when the interfaces cannot
// be listed: the device search then reports that itself.
std::vector<UnopenedHidDevice> FindUnopenedHidDevices(HidBus& bus);

}  // namespace quillmar
