#include "upgrade/SerialWireFormat.h"

namespace quillmar {
namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

}  // namespace

SerialTypeCheckCharacters MakeSerialTypeCheckCharacters(const std::array<std::uint8_t, 3>& data) {
    const unsigned sum = 0u + data[0] + data[1] + data[2];
    const auto checksum = static_cast<std::uint8_t>((0x100 - sum % 0x100) % 0x100);

    SerialTypeCheckCharacters record{};
    std::size_t at = 0;
    record[at++] = ':';
    auto putHex = [&](std::uint8_t byte) {
        record[at++] = static_cast<std::uint8_t>(kHexDigits[byte >> 4]);
        record[at++] = static_cast<std::uint8_t>(kHexDigits[byte & 0x0F]);
    };
    for (const std::uint8_t byte : data) {
        putHex(byte);
    }
    putHex(checksum);
    record[at++] = '\r';
    record[at] = '\n';
    return record;
}

std::array<std::uint8_t, 4> MakeLengthBlock(std::uint32_t bodyLength) {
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
        out[i] = static_cast<std::uint8_t>(out[i] ^ mask[i % mask.size()]);
    }
    return out;
}

}  // namespace quillmar
