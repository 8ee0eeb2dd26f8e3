/*
 * Pins the exact bytes of the serial upgrade protocol: the type check record, the two wake
 * sequences, the length block and the masked data blocks with their checksum.
 */
#include <gtest/gtest.h>

#include <string>

#include "upgrade/SerialWireFormat.h"

namespace quillmar {
namespace {

TEST(SerialTypeCheckTest, CarriesTheTypeOnceWithItsChecksum) {
    const auto text = [](std::uint8_t type) {
        const auto record = MakeSerialTypeCheckCharacters(SerialTypeCheckBytes(type));
        return std::string(record.begin(), record.end());
    };
    // The bytes written in hex add up to 0 modulo 0x100: FF + 45 + 01 is 0x145, and its low byte
    // 45 plus the checksum BB is 0x100.
    EXPECT_EQ(text(0x01), ":FF4501BB\r\n");
    EXPECT_EQ(text(0xBC), ":FF45BC00\r\n");  // sum 0x100: checksum 00
    EXPECT_EQ(text(0x0A), ":FF450AB2\r\n");
}

TEST(WakeSequenceTest, BytesAndPauses) {
    std::string bytes;
    int pause = 0;
    for (const WakeStep& step : kWakeSequence) {
        bytes += static_cast<char>(step.byte);
        pause += step.pauseAfterMs;
    }
    EXPECT_EQ(bytes, "&&&u\a");
    EXPECT_EQ(pause, 100);
    bytes.clear();
    for (const WakeStep& step : kShortWakeSequence) {
        bytes += static_cast<char>(step.byte);
    }
    EXPECT_EQ(bytes, "&u\a");
}

TEST(LengthBlockTest, MostSignificantByteFirst) {
    EXPECT_EQ(MakeLengthBlock(0x0007FE01), (std::array<std::uint8_t, 4>{0x00, 0x07, 0xFE, 0x01}));
}

TEST(SerialBlockTest, MaskByPositionAndChecksumOverTheMaskedBytes) {
    const WireMask mask{1, 2, 4, 8, 16, 32, 64, 128, 3, 5, 6, 9, 10, 12, 17, 18};
    const std::vector<std::uint8_t> body{0xF0, 0x0F, 0xAA};
    const std::vector<std::uint8_t> masked = MaskSerialBlock(body, mask);
    // Each byte is XORed with the mask entry at its own index: F0^01 = F1, 0F^02 = 0D, AA^04 = AE.
    // The checksum below is the XOR of these results, 0x52.
    EXPECT_EQ(masked, (std::vector<std::uint8_t>{0xF1, 0x0D, 0xAE}));
    EXPECT_EQ(BlockChecksum(masked), 0xF1 ^ 0x0D ^ 0xAE);
    EXPECT_EQ(BlockChecksum({}), 0);
}

}  // namespace
}  // namespace quillmar
