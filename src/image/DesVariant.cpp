#include "image/DesVariant.h"

#include <bit>

#include "image/DesTables.h"

namespace quillmar {
namespace {

using namespace des_tables;

// A 32-bit half-block is kept with its bit k (1..32, in the variant's numbering) at position
// (33 - k) mod 32. With that rotation the six expanded bits of every S-box sit side by side,
// either in the half itself or in the half rotated right by four, so the expansion costs one
// rotation per round.
constexpr int HalfPosition(int k) {
    return (33 - k) % 32;
}

// Position of bit k (1..64) of L followed by R in the 64-bit word (L << 32) | R.
constexpr int BlockPosition(int k) {
    return k <= 32 ? 32 + HalfPosition(k) : HalfPosition(k - 32);
}

// Boxes 1, 3, 5, 7 read the half rotated right by four, boxes 2, 4, 6, 8 the half itself; in
// both words the boxes lie at shifts 24, 16, 8 and 0.
constexpr int SBoxShift(int box) {
    return 24 - 8 * (box / 2);
}

constexpr bool ExpansionMatchesLayout() {
    for (int box = 0; box < 8; ++box) {
        for (int j = 0; j < 6; ++j) {
            int position = HalfPosition(kExpansion[6 * box + j]);
            if (box % 2 == 0) {
                position = (position + 28) % 32;
            }
            if (position != SBoxShift(box) + 5 - j) {
                return false;
            }
        }
    }
    return true;
}
static_assert(ExpansionMatchesLayout(), "round function extraction does not follow E");

struct Tables {
    // S-box and P combined, indexed by the six expanded-and-keyed bits (first bit highest);
    // the result is in the half-block layout.
    std::uint32_t sp[8][64]{};
    // Initial and final permutations, one table per input nibble.
    std::uint64_t initialPermutation[16][16]{};
    std::uint64_t finalPermutation[16][16]{};
};

constexpr Tables MakeTables() {
    Tables t;
    for (int box = 0; box < 8; ++box) {
        for (int chunk = 0; chunk < 64; ++chunk) {
            const int row = ((chunk >> 4) & 2) | (chunk & 1);
            const int column = (chunk >> 1) & 15;
            const int value = kSBoxes[box][row][column];
            std::uint32_t word = 0;
            for (int j = 1; j <= 32; ++j) {
                const int source = kPermutation[j - 1] - 1;  // 0-based bit of the S-box layer
                // The variant emits the box's value least significant bit first.
                if (source / 4 == box && ((value >> (source % 4)) & 1) != 0) {
                    word |= std::uint32_t{1} << HalfPosition(j);
                }
            }
            t.sp[box][chunk] = word;
        }
    }
    for (int nibble = 0; nibble < 16; ++nibble) {
        for (int value = 0; value < 16; ++value) {
            std::uint64_t initialBits = 0;
            std::uint64_t finalBits = 0;
            for (int k = 1; k <= 64; ++k) {
                // Input bit n of a block is bit n - 1 of its little-endian 64-bit value.
                const int source = kInitialPermutation[k - 1] - 1;
                if (source / 4 == nibble && ((value >> (source % 4)) & 1) != 0) {
                    initialBits |= std::uint64_t{1} << BlockPosition(k);
                }
                const int position = BlockPosition(kFinalPermutation[k - 1]);
                if (position / 4 == nibble && ((value >> (position % 4)) & 1) != 0) {
                    finalBits |= std::uint64_t{1} << (k - 1);
                }
            }
            t.initialPermutation[nibble][value] = initialBits;
            t.finalPermutation[nibble][value] = finalBits;
        }
    }
    return t;
}

constexpr Tables kTables = MakeTables();

inline std::uint64_t LoadLittleEndian(const std::uint8_t* bytes) {
    std::uint64_t value = 0;
    for (int i = 0; i < 8; ++i) {
        value |= std::uint64_t{bytes[i]} << (8 * i);
    }
    return value;
}

inline void StoreLittleEndian(std::uint64_t value, std::uint8_t* bytes) {
    for (int i = 0; i < 8; ++i) {
        bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

inline std::uint64_t Permute(const std::uint64_t (&table)[16][16], std::uint64_t value) {
    std::uint64_t result = 0;
    for (int nibble = 0; nibble < 16; ++nibble) {
        result |= table[nibble][(value >> (4 * nibble)) & 15];
    }
    return result;
}

inline std::uint32_t Feistel(std::uint32_t half, const std::uint32_t* key) {
    const auto& sp = kTables.sp;
    std::uint32_t work = std::rotr(half, 4) ^ key[0];
    std::uint32_t result = sp[0][(work >> 24) & 63] | sp[2][(work >> 16) & 63] |
                           sp[4][(work >> 8) & 63] | sp[6][work & 63];
    work = half ^ key[1];
    result |= sp[1][(work >> 24) & 63] | sp[3][(work >> 16) & 63] | sp[5][(work >> 8) & 63] |
              sp[7][work & 63];
    return result;
}

// Several independent blocks go through the rounds together: one block's round is a chain of
// dependent loads, and interleaving lets the processor overlap the chains.
template <std::size_t Lanes>
struct Batch {
    std::uint32_t left[Lanes];
    std::uint32_t right[Lanes];

    void Load(const std::uint8_t* in) {
#pragma GCC unroll 8
        for (std::size_t lane = 0; lane < Lanes; ++lane) {
            const std::uint64_t block =
                Permute(kTables.initialPermutation, LoadLittleEndian(in + 8 * lane));
            left[lane] = static_cast<std::uint32_t>(block >> 32);
            right[lane] = static_cast<std::uint32_t>(block);
        }
    }

    void Store(std::uint8_t* out) const {
#pragma GCC unroll 8
        for (std::size_t lane = 0; lane < Lanes; ++lane) {
            const std::uint64_t block = (std::uint64_t{left[lane]} << 32) | right[lane];
            StoreLittleEndian(Permute(kTables.finalPermutation, block), out + 8 * lane);
        }
    }

    // Rounds 1..16; without the closing exchange, L16 stays in `left`.
    void Encrypt(const std::uint32_t* subkeys) {
        for (int round = 0; round < 16; round += 2) {
#pragma GCC unroll 8
            for (std::size_t lane = 0; lane < Lanes; ++lane) {
                left[lane] ^= Feistel(right[lane], subkeys + 2 * round);
            }
#pragma GCC unroll 8
            for (std::size_t lane = 0; lane < Lanes; ++lane) {
                right[lane] ^= Feistel(left[lane], subkeys + 2 * round + 2);
            }
        }
    }

    // Rounds 16..1, undoing Encrypt step by step.
    void Decrypt(const std::uint32_t* subkeys) {
        for (int round = 15; round > 0; round -= 2) {
#pragma GCC unroll 8
            for (std::size_t lane = 0; lane < Lanes; ++lane) {
                right[lane] ^= Feistel(left[lane], subkeys + 2 * round);
            }
#pragma GCC unroll 8
            for (std::size_t lane = 0; lane < Lanes; ++lane) {
                left[lane] ^= Feistel(right[lane], subkeys + 2 * round - 2);
            }
        }
    }
};

constexpr std::size_t kLanes = 4;

template <bool Decrypting, std::size_t Lanes>
void TripleRun(const std::uint32_t* first, const std::uint32_t* second, const std::uint8_t* in,
               std::uint8_t* out) {
    Batch<Lanes> batch;
    batch.Load(in);
    // The final permutation of one pass and the initial permutation of the next cancel out.
    if constexpr (Decrypting) {
        batch.Decrypt(first);
        batch.Encrypt(second);
        batch.Decrypt(first);
    } else {
        batch.Encrypt(first);
        batch.Decrypt(second);
        batch.Encrypt(first);
    }
    batch.Store(out);
}

template <bool Decrypting>
void Triple(const std::uint32_t* first, const std::uint32_t* second, const std::uint8_t* in,
            std::uint8_t* out, std::size_t blockCount) {
    std::size_t block = 0;
    for (; block + kLanes <= blockCount; block += kLanes) {
        TripleRun<Decrypting, kLanes>(first, second, in + 8 * block, out + 8 * block);
    }
    for (; block < blockCount; ++block) {
        TripleRun<Decrypting, 1>(first, second, in + 8 * block, out + 8 * block);
    }
}

}  // namespace

DesVariant::DesVariant(const std::uint8_t key[8]) {
    // Key bit n is bit (n - 1) mod 8 of byte (n - 1) div 8, so PC-1 skips the top bit of
    // every byte.
    std::uint8_t cd[56];
    for (int i = 0; i < 56; ++i) {
        const int n = kPermutedChoice1[i] - 1;
        cd[i] = static_cast<std::uint8_t>((key[n / 8] >> (n % 8)) & 1);
    }
    for (int round = 0; round < 16; ++round) {
        for (int shift = 0; shift < kKeyShifts[round]; ++shift) {
            const std::uint8_t c0 = cd[0];
            const std::uint8_t d0 = cd[28];
            for (int i = 0; i < 27; ++i) {
                cd[i] = cd[i + 1];
                cd[28 + i] = cd[29 + i];
            }
            cd[27] = c0;
            cd[55] = d0;
        }
        std::uint32_t words[2] = {0, 0};
        for (int box = 0; box < 8; ++box) {
            std::uint32_t chunk = 0;
            for (int j = 0; j < 6; ++j) {
                const std::uint8_t bit = cd[kPermutedChoice2[6 * box + j] - 1];
                chunk = (chunk << 1) | bit;
                roundKeys_[round] |= std::uint64_t{bit} << (6 * box + j);
            }
            words[box % 2] |= chunk << SBoxShift(box);
        }
        subkeys_[2 * round] = words[0];
        subkeys_[2 * round + 1] = words[1];
    }
}

void DesVariant::EncryptBlock(const std::uint8_t in[8], std::uint8_t out[8]) const {
    Batch<1> batch;
    batch.Load(in);
    batch.Encrypt(subkeys_.data());
    batch.Store(out);
}

void DesVariant::DecryptBlock(const std::uint8_t in[8], std::uint8_t out[8]) const {
    Batch<1> batch;
    batch.Load(in);
    batch.Decrypt(subkeys_.data());
    batch.Store(out);
}

void DesVariant::TripleDecrypt(const DesVariant& first, const DesVariant& second,
                               const std::uint8_t* in, std::uint8_t* out, std::size_t blockCount) {
    const std::size_t batches = blockCount / des_bitslice::BatchBlocks();
    des_bitslice::TripleDecrypt(first.roundKeys_, second.roundKeys_, in, out, batches);
    const std::size_t done = batches * des_bitslice::BatchBlocks();
    Triple<true>(first.subkeys_.data(), second.subkeys_.data(), in + 8 * done, out + 8 * done,
                 blockCount - done);
}

void DesVariant::TripleEncrypt(const DesVariant& first, const DesVariant& second,
                               const std::uint8_t* in, std::uint8_t* out, std::size_t blockCount) {
    const std::size_t batches = blockCount / des_bitslice::BatchBlocks();
    des_bitslice::TripleEncrypt(first.roundKeys_, second.roundKeys_, in, out, batches);
    const std::size_t done = batches * des_bitslice::BatchBlocks();
    Triple<false>(first.subkeys_.data(), second.subkeys_.data(), in + 8 * done, out + 8 * done,
                  blockCount - done);
}

}  // namespace quillmar
