#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "upgrade/ProtocolSettings.h"

namespace quillmar {

// Bytes of the serial bootloader exchange.

inline constexpr std::size_t kSerialBlockSize = 16;

// ":" + the three bytes (FF 45 T) + their checksum, as upper-case hex digits, then CR LF: eleven
// characters, each sent on its own with a pause before every one but the first.
using SerialTypeCheckCharacters = std::array<std::uint8_t, 11>;
SerialTypeCheckCharacters MakeSerialTypeCheckCharacters(const std::array<std::uint8_t, 3>& data);
inline std::array<std::uint8_t, 3> SerialTypeCheckBytes(std::uint8_t deviceType) {
    return {0xFF, 0x45, deviceType};
}

// A wake byte and the pause before the next one (0 after the last).
struct WakeStep {
    std::uint8_t byte;
    int pauseAfterMs;
};
// "&&&u" BEL at 9600 or 128000 baud; the short form "&u" BEL for the second try at 128000.
inline constexpr std::array<WakeStep, 5> kWakeSequence{
    {{0x26, 30}, {0x26, 30}, {0x26, 20}, {0x75, 20}, {0x07, 0}}};
inline constexpr std::array<WakeStep, 3> kShortWakeSequence{{{0x26, 20}, {0x75, 20}, {0x07, 0}}};

// The body length, most significant byte first, unmasked.
std::array<std::uint8_t, 4> MakeLengthBlock(std::uint32_t bodyLength);

// XOR of the bytes as they go on the wire.
std::uint8_t BlockChecksum(std::span<const std::uint8_t> bytes);

// Body bytes at `offset` onward, each XORed with mask[(position in block) % 16]. Blocks start at
// multiples of 16, so the position in the block is the body offset modulo 16.
std::vector<std::uint8_t> MaskSerialBlock(std::span<const std::uint8_t> bytes,
                                          const WireMask& mask);

}  // namespace quillmar
