/*
 * Pins the bytes and words exchanged with a HID device: the type-check record, the start packet
 * and its reply, the answer packet and the masked data blocks. Expected values are literals or are
 * rebuilt here by separate arithmetic, so a slip in byte order, offset, sign or rounding shows as
 * a mismatch. The tests share no state; those for data blocks get a newly filled image from their
 * fixture each time.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

#include "upgrade/Crc32Mpeg2.h"
#include "upgrade/HidWireFormat.h"

namespace quillmar {
namespace {

// Keeps the full length of the span, so a missing CR LF or a stray extra byte fails the comparison
// with the expected record.
std::string AsText(std::span<const std::uint8_t> bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// Reads four bytes low byte first, starting from the highest so that each shift makes room for the
// next lower one: 45 23 01 00 gives 0x00012345. There is no bounds check, so offset + 3 must lie
// inside the span.
std::uint32_t WordAt(std::span<const std::uint8_t> bytes, std::size_t offset) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) {
        value = value << 8 | bytes[offset + static_cast<std::size_t>(i)];
    }
    return value;
}

struct TypeCheckCase {
    std::uint8_t deviceType;
    const char* record;
};
// GoogleTest finds this by argument-dependent lookup when it prints a parameter. The widening to
// int matters, because a uint8_t would be streamed as a character.
void PrintTo(const TypeCheckCase& c, std::ostream* out) {
    *out << "T=" << int{c.deviceType};
}

class HidTypeCheckRecordTest : public ::testing::TestWithParam<TypeCheckCase> {};

TEST_P(HidTypeCheckRecordTest, CarriesTheTypeTwiceAndTheTwosComplementChecksum) {
    EXPECT_EQ(AsText(MakeHidTypeCheckRecord(GetParam().deviceType)), GetParam().record);
}

// For type 01 the bytes FF 45 01 FF 45 01 add up to 0x28A; the low byte is 0x8A and its two's
// complement, 0x76, ends the record.
INSTANTIATE_TEST_SUITE_P(Types, HidTypeCheckRecordTest,
                         ::testing::Values(TypeCheckCase{0x01, ":FF4501FF450176\r\n"},
                                           TypeCheckCase{0x00, ":FF4500FF450078\r\n"},
                                           // the eight-bit sum is zero: checksum 00, not 100
                                           TypeCheckCase{0xBC, ":FF45BCFF45BC00\r\n"},
                                           TypeCheckCase{0xFF, ":FF45FFFF45FF7A\r\n"}));

TEST(Crc32Mpeg2Test, MatchesTheCatalogueValueOfItsCheckString) {
    // "12345678" as two words, most significant byte first.
    const std::array<std::uint32_t, 2> words{0x31323334, 0x35363738};
    EXPECT_EQ(Crc32Mpeg2(words), 0x49E3C2FBu);
    // With no words the starting value comes back as it is, so there is no final inversion.
    EXPECT_EQ(Crc32Mpeg2({}), 0xFFFFFFFFu);
}

TEST(HidStartReplyTest, PassesExactlyWhenTheFourthWordIsTheCrcOfTheOthers) {
    const std::uint32_t challenge = 12345;
    HidStartReply reply;
    reply.words = {0xDEADBEEF, 0x01020304, 0xCAFEF00D, 0};
    // The challenge goes in ahead of the three reply words; the CRC depends on this order.
    const std::array<std::uint32_t, 4> covered{challenge, reply.words[0], reply.words[1],
                                               reply.words[2]};
    reply.words[3] = Crc32Mpeg2(covered);
    EXPECT_EQ(HidStartReplyCheck(challenge, reply), 0u);

    HidStartReply wrong = reply;
    wrong.words[3] ^= 1;
    EXPECT_NE(HidStartReplyCheck(challenge, wrong), 0u);
    // The reply is intact here, yet it fails against a different challenge, which ties a reply to
    // the challenge it answers.
    EXPECT_NE(HidStartReplyCheck(challenge + 1, reply), 0u);
}

TEST(HidStartReplyTest, WordsComeFromBytesFourToNineteenLittleEndian) {
    std::array<std::uint8_t, 64> raw{};
    raw[0] = 0x26;
    for (std::size_t i = 0; i < 16; ++i) {
        raw[4 + i] = static_cast<std::uint8_t>(0x10 + i);
    }
    // Filling the neighbours on both sides with 0xAA exposes a parser whose window is shifted by a
    // byte.
    raw[1] = raw[2] = raw[3] = raw[20] = 0xAA;  // not looked at
    const HidStartReply reply = ParseHidStartReply(raw);
    EXPECT_EQ(reply.words[0], 0x13121110u);
    EXPECT_EQ(reply.words[1], 0x17161514u);
    EXPECT_EQ(reply.words[2], 0x1B1A1918u);
    EXPECT_EQ(reply.words[3], 0x1F1E1D1Cu);
    // The answer is the second reply word XORed with the first argument, here 0x17161AEB.
    EXPECT_EQ(HidAnswerWord(0x00000FFF, reply), 0x17161514u ^ 0x00000FFFu);
}

TEST(HidStartPacketTest, LaysOutEveryFieldLittleEndian) {
    const HidStartPacket packet = MakeHidStartPacket({.bodyLength = 0x00012345,
                                                      .transferMode = 7,
                                                      .version = -3,
                                                      .protocolWord = 0x5149444D,
                                                      .challenge = 32767});
    EXPECT_EQ(std::memcmp(packet.data(), "$START$\0", 8), 0);
    EXPECT_EQ(WordAt(packet, 8), 0x00012345u);
    // This 64, like the 1000 at offset 20, comes from none of the fields passed in;
    // MakeHidStartPacket supplies both.
    EXPECT_EQ(WordAt(packet, 12), 64u);
    EXPECT_EQ(WordAt(packet, 16), 7u);
    EXPECT_EQ(WordAt(packet, 20), 1000u);
    // The version is signed, and -3 travels as its 32-bit two's complement.
    EXPECT_EQ(WordAt(packet, 24), 0xFFFFFFFDu);
    EXPECT_EQ(WordAt(packet, 28), 0x5149444Du);
    EXPECT_EQ(WordAt(packet, 32), 32767u);
}

struct VersionCase {
    std::array<std::uint8_t, 5> text;  // header bytes 16..20
    std::int32_t version;
};
void PrintTo(const VersionCase& c, std::ostream* out) {
    *out << "V=" << c.version;
}

class HidVersionNumberTest : public ::testing::TestWithParam<VersionCase> {};

// The three bytes weigh 1000, 100 and 1, and 52848 is 48 * 1101, the ASCII zeros taken off in one
// go. V1.23 gives 49000 + 5000 + 51 - 52848 = 1203.
TEST_P(HidVersionNumberTest, ReadsOffsetsSeventeenNineteenTwentyAsSignedBytes) {
    FirmwareImage image;
    std::memcpy(image.Data() + 16, GetParam().text.data(), GetParam().text.size());
    EXPECT_EQ(HidVersionNumber(image), GetParam().version);
}

INSTANTIATE_TEST_SUITE_P(Texts, HidVersionNumberTest,
                         ::testing::Values(VersionCase{{'V', '1', '.', '2', '3'}, 1203},
                                           VersionCase{{'V', '0', '.', '0', '0'}, 0},
                                           VersionCase{{'V', '9', '.', '9', '9'}, 9909},
                                           // offset 18 is not part of the number
                                           VersionCase{{'V', '2', 'x', '0', '5'}, 2005},
                                           // bytes above 0x7F count as negative
                                           VersionCase{{'V', 0xFF, '.', 0x80, 0x00},
                                                       -1000 - 12800 - 52848},
                                           VersionCase{{0, 0, 0, 0, 0}, -52848}));

TEST(HidTransferModeTest, PassThroughSendsTheDeviceTypeElseOne) {
    FirmwareImage image;
    image.Data()[FirmwareImage::kDeviceTypeOffset] = 0x42;
    image.Data()[FirmwareImage::kPassThroughOffset] = 0;
    EXPECT_EQ(HidTransferMode(image), 1u);
    // Using 0x80 instead of 1 shows that the flag is not read from its lowest bit alone.
    image.Data()[FirmwareImage::kPassThroughOffset] = 0x80;
    EXPECT_EQ(HidTransferMode(image), 0x42u);
}

TEST(HidAnswerTest, PacketIsTheAnswerWordAndTheMaskWordWrapsAround) {
    const HidAnswerPacket packet = MakeHidAnswerPacket(0x89ABCDEF);
    EXPECT_EQ(packet, (HidAnswerPacket{0xEF, 0xCD, 0xAB, 0x89}));
    // The sum is 0x100000010, and only the low 32 bits are kept.
    EXPECT_EQ(HidMaskWord(0xFFFFFFF0u, 0x20), 0x10u);
}

TEST(HidBlockCountTest, RoundsUpToWholeBlocks) {
    EXPECT_EQ(HidBlockCount(0), 0u);
    EXPECT_EQ(HidBlockCount(1), 1u);
    EXPECT_EQ(HidBlockCount(64), 1u);
    EXPECT_EQ(HidBlockCount(65), 2u);
    // 8184 * 64 is exactly 523776, so no extra block is added.
    EXPECT_EQ(HidBlockCount(523776), 8184u);
}

class HidDataBlockTest : public ::testing::Test {
protected:
    HidDataBlockTest() {
        for (std::size_t i = 0; i < 200; ++i) {
            // The step of 7 is odd, so the values repeat only after 256 bytes and the 200 written
            // here all differ. A block taken from the wrong offset therefore cannot match. They
            // cover blocks 0 to 2 completely.
            image.Data()[FirmwareImage::kHeaderSize + i] = static_cast<std::uint8_t>(i * 7 + 3);
        }
    }
    std::uint8_t BodyByte(std::size_t i) const {
        return image.Data()[FirmwareImage::kHeaderSize + i];
    }

    FirmwareImage image;
    const WireMask mask{0x3A, 0x91, 0xC4, 0x27, 0x5E, 0x0B, 0xD8, 0x16,
                        0x6F, 0xA2, 0x49, 0x3C, 0x85, 0xE1, 0x7D, 0x20};
};

TEST_F(HidDataBlockTest, PassThroughSendsTheBufferUnchanged) {
    // A nonzero key and mask are passed on purpose: with the flag false neither may affect the
    // output.
    const HidDataBlock block = MakeHidDataBlock(image, 1, false, 0x12345678, mask);
    for (std::size_t j = 0; j < block.size(); ++j) {
        EXPECT_EQ(block[j], BodyByte(64 + j)) << j;
    }
}

TEST_F(HidDataBlockTest, MaskingUsesTheKeyBytesLowFirstAndTheWireMask) {
    const std::uint32_t key = 0x44332211;
    const HidDataBlock block = MakeHidDataBlock(image, 2, true, key, mask);
    const std::array<std::uint8_t, 4> keyBytes{0x11, 0x22, 0x33, 0x44};
    for (std::size_t j = 0; j < block.size(); ++j) {
        // The key repeats every 4 bytes and the mask every 16, both counted from the start of the
        // block. For j = 0 the body byte is 0x83, and 0x83 ^ 0x11 ^ 0x3A = 0xA8.
        EXPECT_EQ(block[j], BodyByte(128 + j) ^ keyBytes[j % 4] ^ mask[j % 16]) << j;
    }
}

TEST_F(HidDataBlockTest, TheBlockAtTheEndOfTheBufferStopsAtTheBuffer) {
    // Index of the last whole block. The final buffer byte lands at position 63 only if the space
    // after the header is a multiple of 64.
    const std::size_t last = (FirmwareImage::kCapacity - FirmwareImage::kHeaderSize) / 64 - 1;
    image.Data()[FirmwareImage::kCapacity - 1] = 0x5A;
    const HidDataBlock block = MakeHidDataBlock(image, last, false, 0, mask);
    EXPECT_EQ(block[63], 0x5A);
}

}  // namespace
}  // namespace quillmar
