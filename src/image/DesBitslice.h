#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// Bit-sliced two-key triple DES in the image variant: each bit of the state is one machine
// word holding that bit of many blocks, so the S-boxes become Boolean circuits evaluated for
// all those blocks at once. Used for the bulk of an image; the table-driven DesVariant handles
// what is left over.
namespace quillmar::des_bitslice {

// Round keys as 48-bit numbers: bit j is bit j + 1 of the round key (the input of S-box
// j / 6 + 1 after the expansion).
using RoundKeys = std::array<std::uint64_t, 16>;

// Blocks handled together; the inputs of TripleDecrypt and TripleEncrypt are whole batches.
std::size_t BatchBlocks();

// Decrypt under `first`, encrypt under `second`, decrypt under `first`, over
// `batchCount * BatchBlocks()` independent 8-byte blocks. `out` may be `in` itself.
void TripleDecrypt(const RoundKeys& first, const RoundKeys& second, const std::uint8_t* in,
                   std::uint8_t* out, std::size_t batchCount);
// Encrypt under `first`, decrypt under `second`, encrypt under `first`.
void TripleEncrypt(const RoundKeys& first, const RoundKeys& second, const std::uint8_t* in,
                   std::uint8_t* out, std::size_t batchCount);

}  // namespace quillmar::des_bitslice
