#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "image/DesBitslice.h"

namespace quillmar {

// The single-DES variant image files use: the tables of the standard, with bits numbered from
// the least significant bit of each byte, S-box outputs emitted least significant bit first,
// and no exchange of the halves after the last round.
class DesVariant {
public:
    explicit DesVariant(const std::uint8_t key[8]);

    void EncryptBlock(const std::uint8_t in[8], std::uint8_t out[8]) const;
    void DecryptBlock(const std::uint8_t in[8], std::uint8_t out[8]) const;

    // Two-key triple DES over `blockCount` independent 8-byte blocks: decrypt under `first`,
    // encrypt under `second`, decrypt under `first` (TripleEncrypt: the mirror image). The
    // three passes share one initial and one final permutation; whole batches of blocks go
    // through the bit-sliced form, the rest several blocks side by side through the tables.
    // `out` may be `in` itself; other overlaps are not allowed.
    static void TripleDecrypt(const DesVariant& first, const DesVariant& second,
                              const std::uint8_t* in, std::uint8_t* out, std::size_t blockCount);
    static void TripleEncrypt(const DesVariant& first, const DesVariant& second,
                              const std::uint8_t* in, std::uint8_t* out, std::size_t blockCount);

private:
    // Two words per round, holding the six key bits of S-boxes 1, 3, 5, 7 and of 2, 4, 6, 8 at
    // the places where the round function extracts the expanded half-block bits.
    std::array<std::uint32_t, 32> subkeys_{};
    // The same round keys as plain 48-bit numbers, for the bit-sliced form.
    des_bitslice::RoundKeys roundKeys_{};
};

}  // namespace quillmar
