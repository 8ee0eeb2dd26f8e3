#pragma once

#include <string>
#include <vector>

#include "platform/Platform.h"

namespace quillmar {

// A maker's device that is present but does not open.
struct UnopenedDevice {
    std::string port;         // the serial port's text, or the HID interface's path
    std::string error;        // what the open ran into
    bool listed;              // serial devices stay in the list; HID devices are left out of it
    bool unreadable = false;  // it opens, but a string the list needs cannot be read
};

// The maker's serial ports, then HID interfaces, that do not open now.
std::vector<UnopenedDevice> FindUnopenedDevices(const Platform& platform);

// Lines saying how many of the maker's devices do not open, why, and (for refused access) what
// to do, and which are left out of the list because a string of theirs cannot be read; empty
// when every one is listed.
std::string UnopenedDevicesReport(const std::vector<UnopenedDevice>& unopened);
std::string UnopenedDevicesReport(const Platform& platform);

}  // namespace quillmar
