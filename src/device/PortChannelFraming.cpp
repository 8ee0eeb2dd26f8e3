// The serial bootloader's framing operations of PortChannel.

#include "device/PortChannel.h"
#include "upgrade/ReplyByte.h"
#include "upgrade/SerialWireFormat.h"

namespace quillmar {
namespace {

constexpr std::uint32_t kBlockReplyTimeoutMs = 1000;
constexpr int kMaxResends = 3;
constexpr std::uint32_t kAfterAckMs = 1;
constexpr std::uint32_t kBeforeResendMs = 5;
constexpr std::uint32_t kAfterFailureMs = 10;
constexpr std::uint32_t kRecordCharacterPauseMs = 50;

}  // namespace

// The block and its one-byte checksum go out as separate writes, then a single reply byte decides:
// ACK ends the exchange, NAK sends block and checksum again, and any other byte, or a failed write
// or read, gives up without a resend.
bool PortChannel::AckedBlock(const std::uint8_t* bytes, std::size_t count) {
    const std::uint8_t checksum = BlockChecksum(std::span<const std::uint8_t>(bytes, count));
    bool acknowledged = false;
    if (Write(bytes, count)) {
        for (int resends = 0;; ++resends) {
            std::uint8_t reply = 0;
            if (!Write(&checksum, 1) || !Read(&reply, 1, kBlockReplyTimeoutMs)) {
                break;
            }
            if (reply == kAck) {
                acknowledged = true;
                break;
            }
            if (reply != kNak) {
                Fail("block answered with byte " + std::to_string(reply) + ", expected ACK or NAK");
                break;
            }
            // `resends` counts the repeats already sent, so with kMaxResends at 3 this fires on
            // the fourth NAK, after the block went out four times.
            if (resends == kMaxResends) {
                Fail("block refused four times");
                break;
            }
            Pause(kBeforeResendMs);
            if (!Write(bytes, count)) {
                break;
            }
        }
    }
    // Failed paths pause here too, and longer; the pause has no say in the result.
    Pause(acknowledged ? kAfterAckMs : kAfterFailureMs);
    return acknowledged;
}

// Each character is a write of its own, with a pause before every one but the first.
bool PortChannel::TypeCheckRecord(const std::array<std::uint8_t, 3>& bytes) {
    const SerialTypeCheckCharacters record = MakeSerialTypeCheckCharacters(bytes);
    bool written = Write(&record[0], 1);
    for (std::size_t i = 1; i < record.size(); ++i) {
        Pause(kRecordCharacterPauseMs);
        written = Write(&record[i], 1);
    }
    return written;
}

}  // namespace quillmar
