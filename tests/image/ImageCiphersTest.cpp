#include "image/ImageCiphers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <ostream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "image/DesBitslice.h"
#include "image/DesSBoxCircuits.h"
#include "image/DesTables.h"
#include "image/DesVariant.h"
#include "settings/CipherKeys.h"

namespace quillmar {
namespace {

using Block = std::array<std::uint8_t, 8>;
using Bytes = std::vector<std::uint8_t>;

// DES one bit at a time, straight from the published tables. With `variant` set it follows
// the image variant (bits numbered from the least significant bit of each byte, S-box values
// emitted least significant bit first, no exchange after the last round); without it, it is
// the standard cipher, which pins the tables down against the published example.
class ReferenceDes {
public:
    // Derives all 16 subkeys at once. The first choice keeps 56 of the 64 key bits, and the second
    // picks 48 of those for each round.
    ReferenceDes(const Block& key, bool variant) : variant_(variant) {
        std::vector<int> cd = Permute(des_tables::kPermutedChoice1, ToBits(key));
        for (int round = 0; round < 16; ++round) {
            const int shift = des_tables::kKeyShifts[round];
            // The two halves of 28 bits rotate left separately, so no bit crosses between them.
            // The rotation is never reset, so each subkey rests on the sum of all shifts so far.
            std::rotate(cd.begin(), cd.begin() + shift, cd.begin() + 28);
            std::rotate(cd.begin() + 28, cd.begin() + 28 + shift, cd.end());
            subkeys_[round] = Permute(des_tables::kPermutedChoice2, cd);
        }
    }

    Block Encrypt(const Block& block) const {
        auto [left, right] = Split(Permute(des_tables::kInitialPermutation, ToBits(block)));
        for (int round = 0; round < 16; ++round) {
            // The new right half needs the old left one, so it is computed before `left` is
            // overwritten.
            std::vector<int> next = Xor(left, F(right, subkeys_[round]));
            left = right;
            right = next;
        }
        // Joining the halves as (right, left) is the exchange that ends the standard cipher; the
        // variant joins them in the order the last round left them.
        return variant_ ? Join(left, right) : Join(right, left);
    }

    // Both modes take the subkeys from last to first but differ in how the halves lie after the
    // initial permutation, since the variant's encryption made no final exchange.
    Block Decrypt(const Block& block) const {
        auto [left, right] = Split(Permute(des_tables::kInitialPermutation, ToBits(block)));
        for (int round = 15; round >= 0; --round) {
            if (variant_) {
                // Without the exchange, `left` and `right` are the halves just as the encryption
                // round left them, so the round is undone directly: the old right half is the
                // present left one, and the old left half is right XOR F(left).
                std::vector<int> previous = Xor(right, F(left, subkeys_[round]));
                right = left;
                left = previous;
            } else {
                // The standard exchange has already swapped the halves, so the same step as in
                // encryption, run with the subkeys reversed, undoes each round.
                std::vector<int> next = Xor(left, F(right, subkeys_[round]));
                left = right;
                right = next;
            }
        }
        return variant_ ? Join(left, right) : Join(right, left);
    }

private:
    // The tables count bits from 1, so an entry of 1 takes bits[0]. The output is as long as the
    // table, which lets the same function select, reorder or repeat bits; the expansion, for
    // example, turns 32 bits into 48. An entry outside the input throws through at().
    template <std::size_t N>
    static std::vector<int> Permute(const std::array<std::uint8_t, N>& table,
                                    const std::vector<int>& bits) {
        std::vector<int> out;
        for (std::uint8_t source : table) {
            out.push_back(bits.at(source - 1u));
        }
        return out;
    }

    static std::vector<int> Xor(const std::vector<int>& a, const std::vector<int>& b) {
        std::vector<int> out(a.size());
        for (std::size_t i = 0; i < a.size(); ++i) {
            out[i] = a[i] ^ b.at(i);
        }
        return out;
    }

    // Bit order is where the two modes part: the byte 0x01 sets element 7 of its group of eight in
    // the standard order and element 0 in the variant's.
    std::vector<int> ToBits(const Block& bytes) const {
        std::vector<int> bits;
        for (int n = 0; n < 64; ++n) {
            const int shift = variant_ ? n % 8 : 7 - n % 8;
            bits.push_back((bytes[n / 8] >> shift) & 1);
        }
        return bits;
    }

    // The inverse of ToBits. Its shift has to follow the same rule, or every byte would come out
    // with its bits reversed.
    Block FromBits(const std::vector<int>& bits) const {
        Block bytes{};
        for (int n = 0; n < 64; ++n) {
            const int shift = variant_ ? n % 8 : 7 - n % 8;
            bytes[n / 8] = static_cast<std::uint8_t>(bytes[n / 8] | (bits[n] << shift));
        }
        return bytes;
    }

    // Expects 64 bits and returns the first and the last 32 as the left and right halves.
    static std::pair<std::vector<int>, std::vector<int>> Split(const std::vector<int>& bits) {
        return {std::vector<int>(bits.begin(), bits.begin() + 32),
                std::vector<int>(bits.begin() + 32, bits.end())};
    }

    // The final permutation is the inverse of the initial one, so the order of the two halves
    // given here decides whether the exchange takes place.
    Block Join(const std::vector<int>& first, const std::vector<int>& second) const {
        std::vector<int> joined = first;
        joined.insert(joined.end(), second.begin(), second.end());
        return FromBits(Permute(des_tables::kFinalPermutation, joined));
    }

    // The round function: expand the half to 48 bits, mix in the subkey, replace each group of six
    // bits by four through its S-box, and permute the 32 bits that result.
    std::vector<int> F(const std::vector<int>& half, const std::vector<int>& subkey) const {
        const std::vector<int> x = Xor(Permute(des_tables::kExpansion, half), subkey);
        std::vector<int> substituted;
        for (int box = 0; box < 8; ++box) {
            const int* b = &x[6 * box];
            // The outer two bits choose the row and the inner four the column: 1,0,1,1,0,1 gives
            // row 2 + 1 = 3 and column 4 + 2 = 6.
            const int row = 2 * b[0] + b[5];
            const int column = 8 * b[1] + 4 * b[2] + 2 * b[3] + b[4];
            const int value = des_tables::kSBoxes[box][row][column];
            for (int i = 0; i < 4; ++i) {
                // For the value 13, binary 1101, the standard order appends 1, 1, 0, 1 and the
                // variant 1, 0, 1, 1.
                substituted.push_back((value >> (variant_ ? i : 3 - i)) & 1);
            }
        }
        return Permute(des_tables::kPermutation, substituted);
    }

    // Read by ToBits and so needed by the key schedule; the initialiser list sets it before the
    // constructor's body runs.
    bool variant_;
    std::array<std::vector<int>, 16> subkeys_;
};

// Draws from the generator once per byte and keeps the low eight bits, so the order of calls in a
// test determines its data.
Bytes RandomBytes(std::mt19937& random, std::size_t size) {
    Bytes bytes(size);
    for (auto& byte : bytes) {
        byte = static_cast<std::uint8_t>(random());
    }
    return bytes;
}

Block RandomBlock(std::mt19937& random) {
    Block block;
    for (auto& byte : block) {
        byte = static_cast<std::uint8_t>(random());
    }
    return block;
}

TripleDesKey RandomTripleDesKey(std::mt19937& random) {
    std::string text;
    for (std::size_t i = 0; i < TripleDesKey::kTextLength; ++i) {
        // Gives the characters from '!' (33) to '~' (126), printable ASCII without the space, so
        // that FromText accepts the text and value() does not throw.
        text.push_back(static_cast<char>('!' + random() % 94));
    }
    return TripleDesKey::FromText(text).value();
}

// The caller must make sure that eight bytes follow `offset`; nothing is checked here.
Block BlockAt(const Bytes& bytes, std::size_t offset) {
    Block block{};
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(offset), 8, block.begin());
    return block;
}

// Sets up the key anew on every call, so no state is carried from one block to the next.
Block FastEncrypt(const Block& key, const Block& in) {
    Block out;
    DesVariant(key.data()).EncryptBlock(in.data(), out.data());
    return out;
}

Block FastDecrypt(const Block& key, const Block& in) {
    Block out;
    DesVariant(key.data()).DecryptBlock(in.data(), out.data());
    return out;
}

const Block kFips81Key = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
const Block kFips81Plain = {0x4E, 0x6F, 0x77, 0x20, 0x69, 0x73, 0x20, 0x74};

// This test gives the reference its authority: the tables and the round structure must yield the
// standard cipher before the variant mode is used to judge other code.
TEST(DesVariantTest, ReferenceGivesThePublishedStandardResult) {
    const Block expected = {0x3F, 0xA4, 0x0E, 0x8A, 0x98, 0x4D, 0x48, 0x15};
    const ReferenceDes standard(kFips81Key, false);
    EXPECT_EQ(standard.Encrypt(kFips81Plain), expected);
    EXPECT_EQ(standard.Decrypt(expected), kFips81Plain);
}

// Both implementations are held to fixed results, so a mistake they shared would still show.
// `decrypted` is the plain block put through decryption, not `encrypted` turned back.
TEST(DesVariantTest, CheckValues) {
    const Block encrypted = {0x44, 0x23, 0xCF, 0xFD, 0x32, 0xB3, 0x87, 0xF3};
    const Block decrypted = {0xD9, 0xE7, 0x88, 0x67, 0x76, 0xFE, 0x97, 0xC3};
    const ReferenceDes reference(kFips81Key, true);
    EXPECT_EQ(reference.Encrypt(kFips81Plain), encrypted);
    EXPECT_EQ(reference.Decrypt(kFips81Plain), decrypted);
    EXPECT_EQ(FastEncrypt(kFips81Key, kFips81Plain), encrypted);
    EXPECT_EQ(FastDecrypt(kFips81Key, kFips81Plain), decrypted);
}

// Each trial compares both directions with the reference and also checks that decryption undoes
// encryption.
TEST(DesVariantTest, MatchesBitwiseReferenceOnRandomKeysAndBlocks) {
    std::mt19937 random(1);
    for (int trial = 0; trial < 300; ++trial) {
        const Block key = RandomBlock(random);
        const Block block = RandomBlock(random);
        const ReferenceDes reference(key, true);
        const Block encrypted = FastEncrypt(key, block);
        ASSERT_EQ(encrypted, reference.Encrypt(block)) << "trial " << trial;
        ASSERT_EQ(FastDecrypt(key, block), reference.Decrypt(block)) << "trial " << trial;
        ASSERT_EQ(FastDecrypt(key, encrypted), block) << "trial " << trial;
    }
}

TEST(DesVariantTest, KeyParityBitsAreIgnored) {
    // With bits numbered from the least significant end, PC-1 leaves out the top bit of each
    // key byte.
    std::mt19937 random(2);
    // The key and the block come from the same generator, so moving either draw would change the
    // data of this test.
    const Block key = RandomBlock(random);
    Block flipped = key;
    for (auto& byte : flipped) {
        byte ^= 0x80;
    }
    Block lowFlipped = key;
    // Bit 0 does count in the variant's numbering, so the result must change. This shows that the
    // first comparison does not pass merely because the key is ignored.
    lowFlipped[3] ^= 0x01;
    const Block block = RandomBlock(random);
    EXPECT_EQ(FastEncrypt(flipped, block), FastEncrypt(key, block));
    EXPECT_NE(FastEncrypt(lowFlipped, block), FastEncrypt(key, block));
}

TEST(DesVariantTest, SBoxCircuitsMatchTheTables) {
    // Word bit x stands for the six-bit group x (a1 its most significant bit), so one
    // evaluation on 64-bit words covers every input of a box.
    std::uint64_t inputs[6] = {};
    for (int x = 0; x < 64; ++x) {
        for (int i = 0; i < 6; ++i) {
            // For x = 5, binary 000101, bit 5 is set in inputs[3] and inputs[5] and stays clear in
            // the other four.
            inputs[i] |= std::uint64_t((x >> (5 - i)) & 1) << x;
        }
    }
    using Circuit = void (*)(const std::uint64_t&, const std::uint64_t&, const std::uint64_t&,
                             const std::uint64_t&, const std::uint64_t&, const std::uint64_t&,
                             std::uint64_t&, std::uint64_t&, std::uint64_t&, std::uint64_t&);
    // The order must follow that of kSBoxes, since the loop below uses the same index for the
    // circuit and for its table.
    const Circuit circuits[8] = {
        des_sbox_circuits::SBox1<std::uint64_t>, des_sbox_circuits::SBox2<std::uint64_t>,
        des_sbox_circuits::SBox3<std::uint64_t>, des_sbox_circuits::SBox4<std::uint64_t>,
        des_sbox_circuits::SBox5<std::uint64_t>, des_sbox_circuits::SBox6<std::uint64_t>,
        des_sbox_circuits::SBox7<std::uint64_t>, des_sbox_circuits::SBox8<std::uint64_t>};
    for (int box = 0; box < 8; ++box) {
        std::uint64_t v[4];
        circuits[box](inputs[0], inputs[1], inputs[2], inputs[3], inputs[4], inputs[5], v[0], v[1],
                      v[2], v[3]);
        for (int x = 0; x < 64; ++x) {
            // Bits 5 and 0 of x form the row and the four between them the column: x = 45, binary
            // 101101, gives row 3 and column 6.
            const int value = des_tables::kSBoxes[box][((x >> 4) & 2) | (x & 1)][(x >> 1) & 15];
            for (int bit = 0; bit < 4; ++bit) {
                // v[0] carries the lowest bit of the S-box value and v[3] the highest, and bit x
                // of each word belongs to input x.
                ASSERT_EQ((v[bit] >> x) & 1, std::uint64_t((value >> bit) & 1))
                    << "box " << box + 1 << ", input " << x << ", bit " << bit;
            }
        }
    }
}

TEST(DesVariantTest, BitSlicedBatchesMatchSingleBlocks) {
    // Whole batches take the bit-sliced path, the rest the table-driven one; both must agree
    // with three single-block operations.
    std::mt19937 random(9);
    const Block k1 = RandomBlock(random);
    const Block k2 = RandomBlock(random);
    const DesVariant first(k1.data());
    const DesVariant second(k2.data());
    // Two whole batches and five more blocks, so that the change from one batch to the next and
    // the remainder are both covered, whatever batch size the machine gives.
    const std::size_t blocks = 2 * des_bitslice::BatchBlocks() + 5;
    const Bytes input = RandomBytes(random, 8 * blocks);
    Bytes decrypted(input.size());
    Bytes encrypted(input.size());

    // `first` serves the outer two steps and `second` the middle one. Decryption is decrypt,
    // encrypt, decrypt, and encryption is its mirror image.
    DesVariant::TripleDecrypt(first, second, input.data(), decrypted.data(), blocks);
    DesVariant::TripleEncrypt(first, second, input.data(), encrypted.data(), blocks);

    for (std::size_t block = 0; block < blocks; ++block) {
        const Block in = BlockAt(input, 8 * block);
        ASSERT_EQ(BlockAt(decrypted, 8 * block),
                  FastDecrypt(k1, FastEncrypt(k2, FastDecrypt(k1, in))))
            << "block " << block;
        ASSERT_EQ(BlockAt(encrypted, 8 * block),
                  FastEncrypt(k1, FastDecrypt(k2, FastEncrypt(k1, in))))
            << "block " << block;
    }
}

// Two-key triple DES block by block with the bitwise reference, the last block completed with
// zero bytes.
Bytes ReferenceTripleDecrypt(const Bytes& input, const TripleDesKey& key) {
    Block k1;
    Block k2;
    std::copy_n(key.bytes.begin(), 8, k1.begin());
    std::copy_n(key.bytes.begin() + 8, 8, k2.begin());
    const ReferenceDes first(k1, true);
    const ReferenceDes second(k2, true);
    Bytes padded = input;
    // Rounds up to a multiple of 8: 8 stays 8, 9 becomes 16 and 1001 becomes 1008.
    padded.resize((input.size() + 7) / 8 * 8, 0);
    Bytes output;
    for (std::size_t offset = 0; offset < padded.size(); offset += 8) {
        const Block block = first.Decrypt(second.Encrypt(first.Decrypt(BlockAt(padded, offset))));
        output.insert(output.end(), block.begin(), block.end());
    }
    return output;
}

// The parameter is the size of the image in bytes.
class TripleDesSizeTest : public ::testing::TestWithParam<std::size_t> {};

TEST_P(TripleDesSizeTest, DecryptionMatchesBitwiseReference) {
    // The size is the seed, so every size has data of its own that stays the same from run to run.
    std::mt19937 random(static_cast<unsigned>(GetParam()));
    const TripleDesKey key = RandomTripleDesKey(random);
    const Bytes input = RandomBytes(random, GetParam());
    const std::size_t padded = (input.size() + 7) / 8 * 8;
    // Eight guard bytes follow the last block; they must still hold 0xA5 after the call.
    Bytes output(padded + 8, 0xA5);

    ASSERT_TRUE(TripleDesDecryptImage(input, output.data(), key));

    EXPECT_EQ(Bytes(output.begin(), output.begin() + static_cast<std::ptrdiff_t>(padded)),
              ReferenceTripleDecrypt(input, key));
    // Nothing is written past the last block.
    EXPECT_TRUE(std::all_of(output.begin() + static_cast<std::ptrdiff_t>(padded), output.end(),
                            [](std::uint8_t b) { return b == 0xA5; }));
}

TEST_P(TripleDesSizeTest, DecryptionUndoesEncryptionOverThePaddedSize) {
    // Encryption completes a partial last block with zeros, so what comes back is the input
    // followed by those zeros.
    std::mt19937 random(static_cast<unsigned>(GetParam()) + 100);
    const TripleDesKey key = RandomTripleDesKey(random);
    const Bytes input = RandomBytes(random, GetParam());
    const std::size_t padded = (input.size() + 7) / 8 * 8;
    // Output buffers need the padded size and not the input's: encrypting 9 bytes writes 16.
    Bytes encrypted(padded);
    Bytes decrypted(padded);

    ASSERT_TRUE(TripleDesEncryptImage(input, encrypted.data(), key));
    ASSERT_TRUE(TripleDesDecryptImage(encrypted, decrypted.data(), key));

    Bytes expected = input;
    expected.resize(padded, 0);
    EXPECT_EQ(decrypted, expected);
    // Without this check, two functions that merely copied their input would pass.
    EXPECT_NE(encrypted, expected);
}

// The sizes lie on both sides of multiples of 8, with several around 32. Of the larger ones, 1001
// and 2061 end in a partial block of 1 and 5 bytes, while 4096 is a whole number of blocks.
INSTANTIATE_TEST_SUITE_P(Sizes, TripleDesSizeTest,
                         ::testing::Values(1, 7, 8, 9, 31, 32, 33, 40, 41, 1001, 2061, 4096));

// Each direction must undo the other whichever comes first. The 524288 bytes are 65536 whole
// blocks, so no padding enters into the comparison.
TEST(TripleDesTest, FullImageRoundTripsBothWays) {
    std::mt19937 random(3);
    const TripleDesKey key = RandomTripleDesKey(random);
    const Bytes image = RandomBytes(random, 524288);
    Bytes once(image.size());
    Bytes back(image.size());

    ASSERT_TRUE(TripleDesEncryptImage(image, once.data(), key));
    ASSERT_TRUE(TripleDesDecryptImage(once, back.data(), key));
    EXPECT_EQ(back, image);

    ASSERT_TRUE(TripleDesDecryptImage(image, once.data(), key));
    ASSERT_TRUE(TripleDesEncryptImage(once, back.data(), key));
    EXPECT_EQ(back, image);
}

TEST(TripleDesTest, DecryptsInPlace) {
    std::mt19937 random(4);
    const TripleDesKey key = RandomTripleDesKey(random);
    Bytes buffer = RandomBytes(random, 200);
    Bytes separate(buffer.size());

    // The separate result has to be made first, because the next call overwrites the input it
    // starts from.
    ASSERT_TRUE(TripleDesDecryptImage(buffer, separate.data(), key));
    ASSERT_TRUE(TripleDesDecryptImage(buffer, buffer.data(), key));
    EXPECT_EQ(buffer, separate);
}

// The blocks are not chained, so one changed byte may alter only the eight bytes of its own block.
TEST(TripleDesTest, ChangedByteChangesOnlyItsOwnBlock) {
    std::mt19937 random(5);
    const TripleDesKey key = RandomTripleDesKey(random);
    const Bytes input = RandomBytes(random, 100);
    // 100 bytes are padded to 104, which makes 13 blocks with only 4 input bytes in the last.
    Bytes original(104);
    ASSERT_TRUE(TripleDesDecryptImage(input, original.data(), key));

    for (std::size_t position :
         {std::size_t{0}, std::size_t{13}, std::size_t{39}, std::size_t{40}, std::size_t{99}}) {
        Bytes changed = input;
        changed[position] ^= 0x01;
        Bytes output(104);
        ASSERT_TRUE(TripleDesDecryptImage(changed, output.data(), key));
        for (std::size_t block = 0; block < output.size() / 8; ++block) {
            // Positions 39 and 40 lie on either side of a block border, in blocks 4 and 5, and 99
            // falls in the padded block 12.
            EXPECT_EQ(BlockAt(output, 8 * block) != BlockAt(original, 8 * block),
                      block == position / 8)
                << "byte " << position << ", block " << block;
        }
    }
}

TEST(TripleDesTest, KeyHalvesAreTheFirstEightAndTheLastEightBytes) {
    std::mt19937 random(6);
    const Bytes input = RandomBytes(random, 16);
    const TripleDesKey key = TripleDesKey::FromText("ABCDEFGHIJKLMNO").value();
    Bytes output(16);
    ASSERT_TRUE(TripleDesDecryptImage(input, output.data(), key));

    const Block k1 = {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H'};
    // The text has only 15 characters, so the last byte of the second half is zero.
    const Block k2 = {'I', 'J', 'K', 'L', 'M', 'N', 'O', 0};
    for (std::size_t offset = 0; offset < 16; offset += 8) {
        EXPECT_EQ(BlockAt(output, offset),
                  FastDecrypt(k1, FastEncrypt(k2, FastDecrypt(k1, BlockAt(input, offset)))));
    }
}

// An empty image is refused whether its pointer is null or not, and the output keeps its filling.
// A null output is refused as well, even with one byte to work on.
TEST(TripleDesTest, EmptyInputIsRefusedAndNothingWritten) {
    const TripleDesKey key = TripleDesKey::FromText("ABCDEFGHIJKLMNO").value();
    Bytes output(16, 0x5A);
    const std::uint8_t byte = 0;

    EXPECT_FALSE(TripleDesDecryptImage({}, output.data(), key));
    EXPECT_FALSE(
        TripleDesDecryptImage(std::span<const std::uint8_t>(&byte, 0), output.data(), key));
    EXPECT_FALSE(TripleDesEncryptImage({}, output.data(), key));
    EXPECT_EQ(output, Bytes(16, 0x5A));
    EXPECT_FALSE(TripleDesDecryptImage(std::span<const std::uint8_t>(&byte, 1), nullptr, key));
}

// The input block and, below it, the block that AesDecryptHeader must make of it with Fips197Key.
const std::array<std::uint8_t, 16> kAesCipherText = {
    0x69, 0xC4, 0xE0, 0xD8, 0x6A, 0x7B, 0x04, 0x30, 0xD8, 0xCD, 0xB7, 0x80, 0x70, 0xB4, 0xC5, 0x5A};
const std::array<std::uint8_t, 16> kAesPlainText = {0xE1, 0x9B, 0x3C, 0xCF, 0xAE, 0x97, 0x20, 0xD5,
                                                    0xAB, 0x00, 0x48, 0x60, 0x60, 0x7D, 0x36, 0x82};

AesKey Fips197Key() {
    return AesKey::FromHex("000102030405060708090a0b0c0d0e0f").value();
}

// The header is 512 bytes, or 32 blocks of 16. The same input block is repeated all through it and
// must give the same output each time, so neither its position nor its neighbours may have an
// influence.
TEST(AesHeaderTest, CheckValueInEveryBlock) {
    Bytes buffer;
    for (int block = 0; block < 32; ++block) {
        buffer.insert(buffer.end(), kAesCipherText.begin(), kAesCipherText.end());
    }
    AesDecryptHeader(buffer.data(), Fips197Key());
    for (std::size_t offset = 0; offset < kHeaderSize; offset += 16) {
        EXPECT_TRUE(std::equal(kAesPlainText.begin(), kAesPlainText.end(),
                               buffer.begin() + static_cast<std::ptrdiff_t>(offset)))
            << "block at " << offset;
    }
}

TEST(AesHeaderTest, RoundTripsAndLeavesTheRestUntouched) {
    std::mt19937 random(7);
    const AesKey key = AesKey::FromHex("2B7E151628AED2A6ABF7158809CF4F3C").value();
    const Bytes original = RandomBytes(random, kHeaderSize + 100);
    Bytes buffer = original;

    AesDecryptHeader(buffer.data(), key);
    EXPECT_NE(Bytes(buffer.begin(), buffer.begin() + kHeaderSize),
              Bytes(original.begin(), original.begin() + kHeaderSize));
    EXPECT_TRUE(
        std::equal(buffer.begin() + kHeaderSize, buffer.end(), original.begin() + kHeaderSize));

    AesEncryptHeader(buffer.data(), key);
    EXPECT_EQ(buffer, original);
}

// The AES functions return no result that could report a failure, so a null buffer is reported by
// an exception and not by false as in the triple DES functions.
TEST(AesHeaderTest, MissingBufferIsAnError) {
    EXPECT_THROW(AesDecryptHeader(nullptr, Fips197Key()), std::invalid_argument);
    EXPECT_THROW(AesEncryptHeader(nullptr, Fips197Key()), std::invalid_argument);
}

// Header blocks are independent too. Positions 15 and 16 lie on either side of a block border, 250
// falls in block 15, and 511 is the last byte of the header.
TEST(AesHeaderTest, ChangedByteChangesOnlyItsOwnBlock) {
    std::mt19937 random(8);
    const Bytes input = RandomBytes(random, kHeaderSize);
    Bytes original = input;
    // Decrypts in place, so `input` is kept apart as the starting point for each changed copy.
    AesDecryptHeader(original.data(), Fips197Key());

    for (std::size_t position :
         {std::size_t{0}, std::size_t{15}, std::size_t{16}, std::size_t{250}, std::size_t{511}}) {
        Bytes changed = input;
        changed[position] ^= 0x80;
        AesDecryptHeader(changed.data(), Fips197Key());
        for (std::size_t block = 0; block < kHeaderSize / 16; ++block) {
            const auto begin = static_cast<std::ptrdiff_t>(16 * block);
            EXPECT_EQ(!std::equal(changed.begin() + begin, changed.begin() + begin + 16,
                                  original.begin() + begin),
                      block == position / 16)
                << "byte " << position << ", block " << block;
        }
    }
}

struct HexCase {
    std::string text;
    bool valid;

    friend void PrintTo(const HexCase& c, std::ostream* os) {
        *os << ::testing::PrintToString(c.text) << (c.valid ? " taken" : " refused");
    }
};

class AesKeyFromHexTest : public ::testing::TestWithParam<HexCase> {};

TEST_P(AesKeyFromHexTest, AcceptsExactlyThirtyTwoHexDigits) {
    const std::optional<AesKey> key = AesKey::FromHex(GetParam().text);
    // An assertion and not an expectation: after a wrong verdict there is no sense in comparing
    // the bytes.
    ASSERT_EQ(key.has_value(), GetParam().valid);
    if (key) {
        // The valid cases all spell this one key, in upper, lower and mixed case, so a single
        // array serves them all.
        const std::array<std::uint8_t, 16> expected = {0x00, 0x1F, 0xA2, 0xB3, 0xC4, 0xD5,
                                                       0xE6, 0xF7, 0x08, 0x19, 0x2A, 0x3B,
                                                       0x4C, 0x5D, 0x6E, 0x7F};
        EXPECT_EQ(key->bytes, expected);
    }
}

// Apart from the texts of 31 and 33 digits and the empty one, the refused cases are 32 characters
// long and hold a letter past F, a space, an x or a dash. A check of the length alone would let
// them through.
INSTANTIATE_TEST_SUITE_P(Cases, AesKeyFromHexTest,
                         ::testing::Values(HexCase{"001FA2B3C4D5E6F708192A3B4C5D6E7F", true},
                                           HexCase{"001fa2b3c4d5e6f708192a3b4c5d6e7f", true},
                                           HexCase{"001Fa2B3c4D5e6F708192a3B4c5D6e7F", true},
                                           HexCase{"001FA2B3C4D5E6F708192A3B4C5D6E7", false},
                                           HexCase{"001FA2B3C4D5E6F708192A3B4C5D6E7F0", false},
                                           HexCase{"001FA2B3C4D5E6F708192A3B4C5D6E7G", false},
                                           HexCase{" 001FA2B3C4D5E6F708192A3B4C5D6E7", false},
                                           HexCase{"0x1FA2B3C4D5E6F708192A3B4C5D6E7F", false},
                                           HexCase{"001FA2B3C4D5E6F7-08192A3B4C5D6E7", false},
                                           HexCase{"", false}));

TEST(TripleDesKeyTest, AcceptsOnlyFifteenCharacters) {
    // The lengths 14 and 16 lie directly on either side of the one that is accepted.
    EXPECT_FALSE(TripleDesKey::FromText("ABCDEFGHIJKLMN").has_value());
    EXPECT_FALSE(TripleDesKey::FromText("ABCDEFGHIJKLMNOP").has_value());
    EXPECT_FALSE(TripleDesKey::FromText("").has_value());
    // 14 characters in 15 bytes: the key would be the bytes, not what the text says.
    EXPECT_FALSE(TripleDesKey::FromText("ABCDEFGHIJKLM\xC3\xA9").has_value());
    // Of the right length, but a control character is not accepted in a key.
    EXPECT_FALSE(TripleDesKey::FromText("ABCDEFGHIJKLMN\t").has_value());

    const std::optional<TripleDesKey> key = TripleDesKey::FromText("ABCDEFGHIJKLMNO");
    ASSERT_TRUE(key.has_value());
    // The 15 characters fill the first bytes and the sixteenth is zero, which completes the second
    // half of the key.
    const std::array<std::uint8_t, 16> expected = {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H',
                                                   'I', 'J', 'K', 'L', 'M', 'N', 'O', 0};
    EXPECT_EQ(key->bytes, expected);
}

}  // namespace
}  // namespace quillmar
