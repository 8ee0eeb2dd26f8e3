#pragma once

#include <cstdint>
#include <span>

namespace quillmar {

// CRC-32/MPEG-2: polynomial 0x04C11DB7, initial value 0xFFFFFFFF, no reflection, no final XOR.
// Each word is fed most significant byte first.
std::uint32_t Crc32Mpeg2(std::span<const std::uint32_t> words);

}  // namespace quillmar
