#pragma once

#include <string>
#include <string_view>

#include "platform/Platform.h"

namespace quillmar::cli {

// Where the operator learns how to give the user access to the devices.
std::string PermissionHint();

// Whether a system error text says that access was refused.
bool IsPermissionError(std::string_view error);

// Lines saying how many of the maker's HID interfaces the device list had to leave out because
// they do not open, why, and (for refused access) what to do; empty when every one opened.
std::string UnopenedDevicesReport(const Platform& platform);

}  // namespace quillmar::cli
