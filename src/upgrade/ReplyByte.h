#pragma once

#include <cstdint>
#include <string>

namespace quillmar {

// The two answers both bootloaders give: accepted / ready, and refused / send again.
inline constexpr std::uint8_t kAck = 0x26;  // '&'
inline constexpr std::uint8_t kNak = 0x35;  // '5'

// A reply byte as the runs' messages name it: "0x35".
inline std::string ByteText(std::uint8_t byte) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    return std::string("0x") + kDigits[byte >> 4] + kDigits[byte & 0xF];
}

}  // namespace quillmar
