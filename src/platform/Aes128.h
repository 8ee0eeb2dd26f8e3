#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace quillmar {

enum class AesDirection { Encrypt, Decrypt };

// AES-128 in ECB mode through the system's cryptography: every 16-byte block of `input` on its
// own, no padding, into `output` of the same size. The key and the blocks are in the
// standard's byte order. Throws std::runtime_error naming the call that failed and why, with
// `output` then undefined; a size that is not a whole number of blocks is such a failure.
void Aes128Ecb(AesDirection direction, const std::array<std::uint8_t, 16>& key,
               std::span<const std::uint8_t> input, std::span<std::uint8_t> output);

}  // namespace quillmar
