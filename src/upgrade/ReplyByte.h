#pragma once

#include <cstdint>

namespace quillmar {

// The two answers both bootloaders give: accepted / ready, and refused / send again.
inline constexpr std::uint8_t kAck = 0x26;  // '&'
inline constexpr std::uint8_t kNak = 0x35;  // '5'

}  // namespace quillmar
