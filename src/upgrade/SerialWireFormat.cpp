/*
 * Builds the bytes of the serial exchange without doing any input or output.
 */
#include "upgrade/SerialWireFormat.h"

#include "upgrade/HexRecord.h"

namespace quillmar {

SerialTypeCheckCharacters MakeSerialTypeCheckCharacters(const std::array<std::uint8_t, 3>& data) {
    return MakeHexRecord(data);
}

std::array<std::uint8_t, 4> MakeLengthBlock(std::uint32_t bodyLength) {
    // A length of 1000 (0x3E8) becomes 00 00 03 E8.
    return {static_cast<std::uint8_t>(bodyLength >> 24),
            static_cast<std::uint8_t>(bodyLength >> 16), static_cast<std::uint8_t>(bodyLength >> 8),
            static_cast<std::uint8_t>(bodyLength)};
}

std::uint8_t BlockChecksum(std::span<const std::uint8_t> bytes) {
    std::uint8_t checksum = 0;
    for (const std::uint8_t byte : bytes) {
        checksum ^= byte;
    }
    return checksum;
}

std::vector<std::uint8_t> MaskSerialBlock(std::span<const std::uint8_t> bytes,
                                          const WireMask& mask) {
    std::vector<std::uint8_t> out(bytes.begin(), bytes.end());
    for (std::size_t i = 0; i < out.size(); ++i) {
        // The mask index restarts with each call, so bytes must begin at a block boundary. The
        // input stays unchanged, and the sender computes its checksum over the masked copy.
        out[i] = static_cast<std::uint8_t>(out[i] ^ mask[i % mask.size()]);
    }
    return out;
}

}  // namespace quillmar
