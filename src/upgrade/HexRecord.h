#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace quillmar {

// The text record both bootloaders take for the type check: ':' then each data byte and a
// checksum byte as two upper-case hex digits, then CR LF. The checksum makes the bytes sum to
// zero modulo 256.
template <std::size_t N>
std::array<std::uint8_t, 2 * N + 5> MakeHexRecord(const std::array<std::uint8_t, N>& data) {
    constexpr char kHexDigits[] = "0123456789ABCDEF";
    unsigned sum = 0;
    for (const std::uint8_t byte : data) {
        sum += byte;
    }
    const auto checksum = static_cast<std::uint8_t>(0x100 - sum % 0x100);

    std::array<std::uint8_t, 2 * N + 5> record{};
    std::size_t at = 0;
    record[at++] = ':';
    const auto putHex = [&](std::uint8_t byte) {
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

}  // namespace quillmar
