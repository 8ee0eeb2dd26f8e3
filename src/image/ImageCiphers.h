#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "settings/CipherKeys.h"

namespace quillmar {

// Whole-file form: two-key triple DES (decrypt K1, encrypt K2, decrypt K1) over 8-byte blocks,
// each block on its own. The last block of an input whose size is not a multiple of 8 is
// completed with zero bytes. `output` must hold the input size rounded up to a multiple of 8.
// Returns false and writes nothing when the input is empty or `output` is null. `output` may
// be `input.data()` itself (decryption in place). Subkeys are derived per call.
bool TripleDesDecryptImage(std::span<const std::uint8_t> input, std::uint8_t* output,
                           const TripleDesKey& key);
// The inverse, used by the packer: encrypt K1, decrypt K2, encrypt K1.
bool TripleDesEncryptImage(std::span<const std::uint8_t> input, std::uint8_t* output,
                           const TripleDesKey& key);

// Header form: AES-128 over bytes 0..511 in place, as 32 independent 16-byte blocks, with the
// four-byte-group reversal of key, input and output. Bytes from 512 on are not touched.
// Should the system's cipher fail (it allocates a context), throws std::runtime_error naming the
// failed step, with the buffer left as it was.
void AesDecryptHeader(std::uint8_t* buffer, const AesKey& key);
void AesEncryptHeader(std::uint8_t* buffer, const AesKey& key);

constexpr std::size_t kHeaderSize = 512;

}  // namespace quillmar
