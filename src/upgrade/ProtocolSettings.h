#pragma once

#include <array>
#include <cstdint>
#include <stdexcept>

#include "settings/Settings.h"

namespace quillmar {

// The table body bytes are masked with on the wire, in both bootloader protocols.
using WireMask = std::array<std::uint8_t, 16>;

// A protocol constant the settings do not hold. The text names the key and the file to edit.
class ProtocolSettingsMissing : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

const WireMask& RequireWireMask(const Settings& settings);
std::uint32_t RequireHidProtocolWord(const Settings& settings);

// Every protocol constant a write to a charger (`hid`) or an ESC will ask for, asked before it
// starts, so that a missing one is said before anything is sent: a charger needs the protocol
// word, and both need the wire mask unless a charger's image passes its body through
// (`passThroughByte` not 0).
void RequireRunSettings(const Settings& settings, bool hid, std::uint8_t passThroughByte);

}  // namespace quillmar
