#include "upgrade/HidWireFormat.h"

#include <algorithm>
#include <cstring>

#include "upgrade/Crc32Mpeg2.h"
#include "upgrade/HexRecord.h"

namespace quillmar {
namespace {

void PutLittleEndian(std::uint8_t* out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        out[i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

std::uint32_t GetLittleEndian(const std::uint8_t* in) {
    return static_cast<std::uint32_t>(in[0]) | static_cast<std::uint32_t>(in[1]) << 8 |
           static_cast<std::uint32_t>(in[2]) << 16 | static_cast<std::uint32_t>(in[3]) << 24;
}

}  // namespace

HidTypeCheckRecord MakeHidTypeCheckRecord(std::uint8_t deviceType) {
    return MakeHexRecord(
        std::array<std::uint8_t, 6>{0xFF, 0x45, deviceType, 0xFF, 0x45, deviceType});
}

std::int32_t HidVersionNumber(const FirmwareImage& image) {
    const auto signedByte = [&](std::size_t offset) {
        return static_cast<std::int32_t>(static_cast<std::int8_t>(image.Data()[offset]));
    };
    return 1000 * signedByte(17) + 100 * signedByte(19) + signedByte(20) - 52848;
}

std::uint32_t HidTransferMode(const FirmwareImage& image) {
    return image.PassThroughByte() != 0 ? image.DeviceTypeByte() : 1u;
}

HidStartPacket MakeHidStartPacket(const HidStartFields& fields) {
    HidStartPacket packet{};
    std::memcpy(packet.data(), "$START$", 8);  // with its terminating zero
    PutLittleEndian(packet.data() + 8, fields.bodyLength);
    PutLittleEndian(packet.data() + 12, static_cast<std::uint32_t>(kHidBlockSize));
    PutLittleEndian(packet.data() + 16, fields.transferMode);
    PutLittleEndian(packet.data() + 20, kHidStartConstant);
    PutLittleEndian(packet.data() + 24, static_cast<std::uint32_t>(fields.version));
    PutLittleEndian(packet.data() + 28, fields.protocolWord);
    PutLittleEndian(packet.data() + 32, fields.challenge);
    return packet;
}

HidStartReply ParseHidStartReply(std::span<const std::uint8_t, kHidBlockSize> reply) {
    HidStartReply parsed;
    for (std::size_t i = 0; i < parsed.words.size(); ++i) {
        parsed.words[i] = GetLittleEndian(reply.data() + 4 + 4 * i);
    }
    return parsed;
}

std::uint32_t HidStartReplyCheck(std::uint32_t challenge, const HidStartReply& reply) {
    const std::array<std::uint32_t, 5> words{challenge, reply.words[0], reply.words[1],
                                             reply.words[2], reply.words[3]};
    return Crc32Mpeg2(words);
}

std::uint32_t HidAnswerWord(std::uint32_t challenge, const HidStartReply& reply) {
    return reply.words[1] ^ challenge;
}

HidAnswerPacket MakeHidAnswerPacket(std::uint32_t answer) {
    HidAnswerPacket packet{};
    PutLittleEndian(packet.data(), answer);
    return packet;
}

std::uint32_t HidMaskWord(std::uint32_t answer, std::uint32_t bodyLength) {
    return answer + bodyLength;
}

std::size_t HidBlockCount(std::uint32_t bodyLength) {
    return (static_cast<std::size_t>(bodyLength) + kHidBlockSize - 1) / kHidBlockSize;
}

HidDataBlock MakeHidDataBlock(const FirmwareImage& image, std::size_t index, bool masked,
                              std::uint32_t maskWord, const WireMask& mask) {
    HidDataBlock block{};
    const std::size_t start = FirmwareImage::kHeaderSize + index * kHidBlockSize;
    // Blocks never reach past the buffer for a body that fits it; guard against one that does.
    const std::size_t available =
        start < FirmwareImage::kCapacity ? FirmwareImage::kCapacity - start : 0;
    std::memcpy(block.data(), image.Data() + start, std::min(available, kHidBlockSize));
    if (masked) {
        for (std::size_t j = 0; j < block.size(); ++j) {
            const auto keyByte = static_cast<std::uint8_t>(maskWord >> (8 * (j % 4)));
            block[j] = static_cast<std::uint8_t>(block[j] ^ keyByte ^ mask[j % mask.size()]);
        }
    }
    return block;
}

}  // namespace quillmar
