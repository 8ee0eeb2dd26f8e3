#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "image/FirmwareImage.h"
#include "upgrade/ProtocolSettings.h"

namespace quillmar {

// Records and packets of the HID bootloader exchange. Multi-byte values are little-endian.

inline constexpr std::size_t kHidBlockSize = 64;
inline constexpr std::uint32_t kHidStartConstant = 1000;

using HidTypeCheckRecord = std::array<std::uint8_t, 17>;
using HidStartPacket = std::array<std::uint8_t, 36>;
using HidAnswerPacket = std::array<std::uint8_t, 4>;
using HidDataBlock = std::array<std::uint8_t, kHidBlockSize>;

// ":" + FF 45 T FF 45 T + checksum as upper-case hex, then CR LF.
HidTypeCheckRecord MakeHidTypeCheckRecord(std::uint8_t deviceType);

// V from the version text's characters at header offsets 17, 19 and 20, taken as signed bytes:
// "V1.23" gives 1203.
std::int32_t HidVersionNumber(const FirmwareImage& image);

// The device type when the body goes unchanged, 1 when it goes masked.
std::uint32_t HidTransferMode(const FirmwareImage& image);

struct HidStartFields {
    std::uint32_t bodyLength = 0;
    std::uint32_t transferMode = 0;
    std::int32_t version = 0;
    std::uint32_t protocolWord = 0;
    std::uint32_t challenge = 0;
};
HidStartPacket MakeHidStartPacket(const HidStartFields& fields);

// W1..W4 from bytes 4 to 19 of the reply to the start packet.
struct HidStartReply {
    std::array<std::uint32_t, 4> words{};
};
HidStartReply ParseHidStartReply(std::span<const std::uint8_t, kHidBlockSize> reply);

// Zero when the reply passes: W4 is the CRC-32/MPEG-2 of R, W1, W2, W3.
std::uint32_t HidStartReplyCheck(std::uint32_t challenge, const HidStartReply& reply);

// S = W2 XOR R.
std::uint32_t HidAnswerWord(std::uint32_t challenge, const HidStartReply& reply);
HidAnswerPacket MakeHidAnswerPacket(std::uint32_t answer);
// K = S + L, modulo 2^32.
std::uint32_t HidMaskWord(std::uint32_t answer, std::uint32_t bodyLength);

// Number of 64-byte blocks that carry a body of `bodyLength` bytes.
std::size_t HidBlockCount(std::uint32_t bodyLength);

// Block `index` of the image's body. A last block that the body does not fill is completed
// with the bytes that follow the body in the buffer. With `masked`, byte j goes out as
// body ^ K[j % 4] ^ mask[j % 16], K taken least significant byte first.
HidDataBlock MakeHidDataBlock(const FirmwareImage& image, std::size_t index, bool masked,
                              std::uint32_t maskWord, const WireMask& mask);

}  // namespace quillmar
