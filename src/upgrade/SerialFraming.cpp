// The serial bootloader's framing over a PortChannel.

#include "upgrade/SerialFraming.h"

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

bool AckedBlock(PortChannel& channel, const std::uint8_t* bytes, std::size_t count) {
    const std::uint8_t checksum = BlockChecksum(std::span<const std::uint8_t>(bytes, count));
    bool acknowledged = false;
    if (channel.Write(bytes, count)) {
        for (int resends = 0;; ++resends) {
            std::uint8_t reply = 0;
            if (!channel.Write(&checksum, 1) || !channel.Read(&reply, 1, kBlockReplyTimeoutMs)) {
                break;
            }
            if (reply == kAck) {
                acknowledged = true;
                break;
            }
            if (reply != kNak) {
                channel.Fail("block answered: received " + ByteText(reply) +
                             ", expected 0x26 or 0x35");
                break;
            }
            if (resends == kMaxResends) {
                channel.Fail("block refused four times");
                break;
            }
            channel.Pause(kBeforeResendMs);
            if (!channel.Write(bytes, count)) {
                break;
            }
        }
    }
    channel.Pause(acknowledged ? kAfterAckMs : kAfterFailureMs);
    return acknowledged;
}

bool TypeCheckRecord(PortChannel& channel, const std::array<std::uint8_t, 3>& bytes) {
    const SerialTypeCheckCharacters record = MakeSerialTypeCheckCharacters(bytes);
    // The first character that cannot be written ends the record: the rest would not make one.
    if (!channel.Write(&record[0], 1)) {
        return false;
    }
    for (std::size_t i = 1; i < record.size(); ++i) {
        channel.Pause(kRecordCharacterPauseMs);
        if (!channel.Write(&record[i], 1)) {
            return false;
        }
    }
    return true;
}

}  // namespace quillmar
