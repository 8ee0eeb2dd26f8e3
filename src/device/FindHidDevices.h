#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "device/SSerInfo.h"
#include "platform/Hid.h"

namespace quillmar {

// USB identification of the maker's HID devices: one vendor id and sixteen product ids.
constexpr std::uint16_t kMakerHidVendorId = 0x0483;
constexpr std::uint16_t kMakerHidProductIdBase = 0x5750;  // 0x5750 to 0x575F

bool IsMakerHidDevice(std::uint16_t vendorId, std::uint16_t productId);

// A device string made narrow the way the device list shows it: the low byte of each UTF-16
// unit, up to the first zero unit, at most 127 units.
std::string NarrowDeviceString(const std::u16string& text);

// Appends one record per attached maker's HID device that can be opened, in increasing
// interface index. Devices that cannot be opened, whose ids do not match or whose strings
// cannot be read are left out; a list of interfaces that cannot be made adds nothing, and
// then the result is false.
bool FindHidDevices(HidBus& bus, std::vector<SSerInfo>& list);

}  // namespace quillmar
