#pragma once

#include <array>
#include <string_view>
#include <vector>

#include "device/SSerInfo.h"
#include "platform/Platform.h"

namespace quillmar {

// How the maker's serial devices' USB product strings begin, letter case as written. The udev
// rules that give these devices to the user at the seat match the same beginnings.
inline constexpr std::array<std::string_view, 2> kMakerProductPrefixes{"Tarvo", "USB Device"};

// The maker test on a serial port's bus-reported product string: it begins with one of
// kMakerProductPrefixes.
bool IsMakerBusDescription(std::string_view busDescription);

// Fills `list` with every serial port of the system, then the maker's HID devices. With
// `includeAll` only the maker's ports and the other ports that can be opened now stay. Throws
// DiscoveryError when the system's list of serial ports cannot be read; `list` may then hold part
// of the ports.
// Returns whether the HID interfaces could be listed (none of them are in the list otherwise).
bool FindPorts(const Platform& platform, std::vector<SSerInfo>& list, bool includeAll);

}  // namespace quillmar
