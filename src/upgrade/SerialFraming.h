#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "device/PortChannel.h"

namespace quillmar {

// The serial bootloader's framing over an open channel. A block of 1 to 16 bytes goes out with
// its XOR checksum and is sent again on NAK, at most four times in all; true when the device
// acknowledged it.
bool AckedBlock(PortChannel& channel, const std::uint8_t* bytes, std::size_t count);
// ":" and the three bytes with their checksum as hex digits, then CR LF, one character per
// write with 50 ms before each but the first; the result of the last character's write.
bool TypeCheckRecord(PortChannel& channel, const std::array<std::uint8_t, 3>& bytes);

}  // namespace quillmar
