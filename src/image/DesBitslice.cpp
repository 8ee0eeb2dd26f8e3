#include "image/DesBitslice.h"

#include <cstring>
#include <memory>

#include "image/DesSBoxCircuits.h"
#include "image/DesTables.h"

namespace quillmar::des_bitslice {
namespace {

using namespace des_tables;
using namespace des_sbox_circuits;

#if defined(__GNUC__)
// Two 64-bit words side by side: the vector registers every x86-64 (and ARM64) processor has.
typedef std::uint64_t Lane __attribute__((vector_size(16)));
#else
using Lane = std::uint64_t;
#endif

constexpr std::size_t kWordsPerLane = sizeof(Lane) / sizeof(std::uint64_t);
constexpr std::size_t kBlocksPerBatch = 64 * kWordsPerLane;

// For each bit of the S-box layer (0-based), the 0-based output bit of P that takes it.
constexpr std::array<std::uint8_t, 32> MakePermutationInverse() {
    std::array<std::uint8_t, 32> inverse{};
    for (std::size_t j = 0; j < 32; ++j) {
        inverse[kPermutation[j] - 1u] = static_cast<std::uint8_t>(j);
    }
    return inverse;
}
constexpr std::array<std::uint8_t, 32> kPermutationInverse = MakePermutationInverse();

Lane Broadcast(std::uint64_t word) {
    Lane lane;
    for (std::size_t i = 0; i < kWordsPerLane; ++i) {
        std::memcpy(reinterpret_cast<unsigned char*>(&lane) + 8 * i, &word, 8);
    }
    return lane;
}

// Round keys as all-ones or all-zero lanes, one per key bit, so that adding the key to the
// expanded half is one exclusive-or per bit.
struct KeyMasks {
    Lane bit[16][48];

    explicit KeyMasks(const RoundKeys& keys) {
        for (std::size_t round = 0; round < 16; ++round) {
            for (std::size_t j = 0; j < 48; ++j) {
                bit[round][j] = Broadcast(((keys[round] >> j) & 1) != 0 ? ~std::uint64_t{0} : 0);
            }
        }
    }
};

// Bit b of row i moves to bit i of row b: the 64 blocks of a group become 64 words, word n
// holding bit n of every block. The transposition is its own inverse.
void Transpose(std::uint64_t rows[64]) {
    std::uint64_t mask = 0x00000000FFFFFFFFull;
    for (unsigned width = 32; width != 0; width >>= 1, mask ^= mask << width) {
        for (unsigned k = 0; k < 64; k = ((k | width) + 1) & ~width) {
            const std::uint64_t t = ((rows[k] >> width) ^ rows[k | width]) & mask;
            rows[k] ^= t << width;
            rows[k | width] ^= t;
        }
    }
}

template <std::size_t Box>
inline void ApplySBox(const Lane* __restrict source, const Lane* __restrict key,
                      Lane* __restrict target) {
    constexpr std::size_t first = 6 * Box;
    const Lane a1 = source[kExpansion[first] - 1] ^ key[first];
    const Lane a2 = source[kExpansion[first + 1] - 1] ^ key[first + 1];
    const Lane a3 = source[kExpansion[first + 2] - 1] ^ key[first + 2];
    const Lane a4 = source[kExpansion[first + 3] - 1] ^ key[first + 3];
    const Lane a5 = source[kExpansion[first + 4] - 1] ^ key[first + 4];
    const Lane a6 = source[kExpansion[first + 5] - 1] ^ key[first + 5];
    Lane v0, v1, v2, v3;
    if constexpr (Box == 0) {
        SBox1(a1, a2, a3, a4, a5, a6, v0, v1, v2, v3);
    } else if constexpr (Box == 1) {
        SBox2(a1, a2, a3, a4, a5, a6, v0, v1, v2, v3);
    } else if constexpr (Box == 2) {
        SBox3(a1, a2, a3, a4, a5, a6, v0, v1, v2, v3);
    } else if constexpr (Box == 3) {
        SBox4(a1, a2, a3, a4, a5, a6, v0, v1, v2, v3);
    } else if constexpr (Box == 4) {
        SBox5(a1, a2, a3, a4, a5, a6, v0, v1, v2, v3);
    } else if constexpr (Box == 5) {
        SBox6(a1, a2, a3, a4, a5, a6, v0, v1, v2, v3);
    } else if constexpr (Box == 6) {
        SBox7(a1, a2, a3, a4, a5, a6, v0, v1, v2, v3);
    } else {
        SBox8(a1, a2, a3, a4, a5, a6, v0, v1, v2, v3);
    }
    // The variant emits bit 0 of the box's value first.
    target[kPermutationInverse[4 * Box]] ^= v0;
    target[kPermutationInverse[4 * Box + 1]] ^= v1;
    target[kPermutationInverse[4 * Box + 2]] ^= v2;
    target[kPermutationInverse[4 * Box + 3]] ^= v3;
}

// target ^= f(source, key)
void Round(const Lane* __restrict source, const Lane* __restrict key, Lane* __restrict target) {
    ApplySBox<0>(source, key, target);
    ApplySBox<1>(source, key, target);
    ApplySBox<2>(source, key, target);
    ApplySBox<3>(source, key, target);
    ApplySBox<4>(source, key, target);
    ApplySBox<5>(source, key, target);
    ApplySBox<6>(source, key, target);
    ApplySBox<7>(source, key, target);
}

struct Halves {
    Lane left[32];
    Lane right[32];

    // Rounds 1..16 with no exchange after the last one.
    void Encrypt(const KeyMasks& keys) {
        for (std::size_t round = 0; round < 16; round += 2) {
            Round(right, keys.bit[round], left);
            Round(left, keys.bit[round + 1], right);
        }
    }

    // Rounds 16..1, undoing Encrypt.
    void Decrypt(const KeyMasks& keys) {
        for (std::size_t done = 0; done < 16; done += 2) {
            Round(left, keys.bit[15 - done], right);
            Round(right, keys.bit[14 - done], left);
        }
    }
};

template <bool Decrypting>
void Triple(const RoundKeys& first, const RoundKeys& second, const std::uint8_t* in,
            std::uint8_t* out, std::size_t batchCount) {
    const auto firstKeys = std::make_unique<KeyMasks>(first);
    const auto secondKeys = std::make_unique<KeyMasks>(second);
    std::uint64_t rows[kWordsPerLane][64];
    Halves halves;
    for (std::size_t batch = 0; batch < batchCount; ++batch) {
        const std::size_t offset = 8 * kBlocksPerBatch * batch;
        for (std::size_t group = 0; group < kWordsPerLane; ++group) {
            for (std::size_t i = 0; i < 64; ++i) {
                std::uint64_t block = 0;
                const std::uint8_t* bytes = in + offset + 8 * (64 * group + i);
                for (std::size_t b = 0; b < 8; ++b) {
                    block |= std::uint64_t{bytes[b]} << (8 * b);
                }
                rows[group][i] = block;
            }
            Transpose(rows[group]);
        }
        // The initial permutation is a choice of words. Bit n of a block is bit n - 1 of its
        // little-endian value, so row n - 1 after the transposition.
        for (std::size_t k = 0; k < 64; ++k) {
            Lane lane;
            for (std::size_t group = 0; group < kWordsPerLane; ++group) {
                std::memcpy(reinterpret_cast<unsigned char*>(&lane) + 8 * group,
                            &rows[group][kInitialPermutation[k] - 1u], 8);
            }
            (k < 32 ? halves.left[k] : halves.right[k - 32]) = lane;
        }
        // The final permutation of one pass and the initial permutation of the next cancel.
        if constexpr (Decrypting) {
            halves.Decrypt(*firstKeys);
            halves.Encrypt(*secondKeys);
            halves.Decrypt(*firstKeys);
        } else {
            halves.Encrypt(*firstKeys);
            halves.Decrypt(*secondKeys);
            halves.Encrypt(*firstKeys);
        }
        for (std::size_t n = 0; n < 64; ++n) {
            const std::size_t source = kFinalPermutation[n] - 1u;
            const Lane& lane = source < 32 ? halves.left[source] : halves.right[source - 32];
            for (std::size_t group = 0; group < kWordsPerLane; ++group) {
                std::memcpy(&rows[group][n],
                            reinterpret_cast<const unsigned char*>(&lane) + 8 * group, 8);
            }
        }
        for (std::size_t group = 0; group < kWordsPerLane; ++group) {
            Transpose(rows[group]);
            for (std::size_t i = 0; i < 64; ++i) {
                std::uint8_t* bytes = out + offset + 8 * (64 * group + i);
                for (std::size_t b = 0; b < 8; ++b) {
                    bytes[b] = static_cast<std::uint8_t>(rows[group][i] >> (8 * b));
                }
            }
        }
    }
}

}  // namespace

std::size_t BatchBlocks() {
    return kBlocksPerBatch;
}

void TripleDecrypt(const RoundKeys& first, const RoundKeys& second, const std::uint8_t* in,
                   std::uint8_t* out, std::size_t batchCount) {
    Triple<true>(first, second, in, out, batchCount);
}

void TripleEncrypt(const RoundKeys& first, const RoundKeys& second, const std::uint8_t* in,
                   std::uint8_t* out, std::size_t batchCount) {
    Triple<false>(first, second, in, out, batchCount);
}

}  // namespace quillmar::des_bitslice
