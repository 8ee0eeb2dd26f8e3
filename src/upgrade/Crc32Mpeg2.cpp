/*
 * XORs each word into a running remainder and reduces it bit by bit; no words at all give
 * 0xFFFFFFFF.
 */
#include "upgrade/Crc32Mpeg2.h"

namespace quillmar {

std::uint32_t Crc32Mpeg2(std::span<const std::uint32_t> words) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const std::uint32_t word : words) {
        crc ^= word;
        for (int bit = 0; bit < 32; ++bit) {
            crc = (crc & 0x80000000u) != 0 ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
        }
    }
    return crc;
}

}  // namespace quillmar
