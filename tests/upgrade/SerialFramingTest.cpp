#include <gtest/gtest.h>

#include <deque>
#include <optional>

#include "device/PortChannel.h"
#include "platform/VirtualClock.h"
#include "sim/SimPlatform.h"
#include "support/RealSerialPorts.h"
#include "upgrade/ReplyByte.h"
#include "upgrade/SerialFraming.h"

namespace quillmar {
namespace {

// A device that keeps every byte with the time it came, and after every `frame` bytes answers
// with the next scripted byte (nothing for an empty entry).
class ScriptedDevice : public SimSerialHandler {
public:
    ScriptedDevice(Clock& clock, std::size_t frame) : clock_(clock), frame_(frame) {}

    void OnReceived(std::span<const std::uint8_t> bytes, std::uint32_t) override {
        for (const std::uint8_t byte : bytes) {
            received.push_back(byte);
            times.push_back(clock_.NowMs());
            // A frame of 0 keeps the device mute, and testing it first avoids a modulo by zero.
            // The count runs over all bytes since the start: with 6-byte frames, answers fall due
            // at bytes 6, 12 and 18.
            if (frame_ != 0 && received.size() % frame_ == 0 && !script.empty()) {
                if (script.front()) {
                    pending_.push_back(*script.front());
                }
                // The entry is used up even when it is empty, so one nullopt silences one frame,
                // not the rest.
                script.pop_front();
            }
        }
    }
    std::vector<std::uint8_t> TakeReply() override {
        std::vector<std::uint8_t> reply(pending_.begin(), pending_.end());
        pending_.clear();
        return reply;
    }

    std::deque<std::optional<std::uint8_t>> script;
    std::vector<std::uint8_t> received;
    std::vector<std::uint64_t> times;

private:
    Clock& clock_;
    std::size_t frame_;
    std::deque<std::uint8_t> pending_;
};

class SerialFramingTest : public ::testing::Test {
protected:
    std::shared_ptr<ScriptedDevice> Attach(std::size_t frame) {
        auto device = std::make_shared<ScriptedDevice>(clock_, frame);
        const int id = sim_.SerialPorts().AttachInMemory(sim::SimSerialIdentity{}, device);
        // ASSERT_TRUE would not compile here, because it returns without a value.
        EXPECT_TRUE(channel_.Open(sim_.SerialPorts().PortText(id), 9600));
        return device;
    }

    // Declaration order matters: the platform is built on the clock, and the channel on the
    // platform.
    VirtualClock clock_;
    sim::SimPlatform sim_{clock_, testing::RealSerialPorts()};
    PortChannel channel_{sim_.Get()};
};

TEST_F(SerialFramingTest, TypeCheckRecordSendsOneCharacterEveryFiftyMilliseconds) {
    auto device = Attach(0);
    ASSERT_TRUE(TypeCheckRecord(channel_, {0xFF, 0x45, 0x42}));
    // The last two digits are the two's complement of the byte sum: FF + 45 + 42 = 186 hex, low
    // byte 86, and 100 - 86 = 7A.
    EXPECT_EQ(std::string(device->received.begin(), device->received.end()), ":FF45427A\r\n");
    for (std::size_t i = 1; i < device->times.size(); ++i) {
        EXPECT_EQ(device->times[i] - device->times[i - 1], 50u) << i;
    }
}

// A port gone in the middle of the record: the record ends at the character that could not be
// written, and says so with the write's reason.
TEST_F(SerialFramingTest, TypeCheckRecordEndsAtTheFirstCharacterThatCannotBeWritten) {
    auto device = std::make_shared<ScriptedDevice>(clock_, 0);
    const int id = sim_.SerialPorts().AttachInMemory(sim::SimSerialIdentity{}, device);
    ASSERT_TRUE(channel_.Open(sim_.SerialPorts().PortText(id), 9600));
    const int observer = clock_.AddObserver([&](std::uint64_t) {
        if (device->received.size() == 3) {
            sim_.SerialPorts().Detach(id);
        }
    });

    EXPECT_FALSE(TypeCheckRecord(channel_, {0xFF, 0x45, 0x42}));
    clock_.RemoveObserver(observer);

    EXPECT_EQ(device->received.size(), 3u);
    EXPECT_FALSE(channel_.LastError().empty());
    // Nothing further was tried once a character failed: the record's other pauses never came.
    EXPECT_LT(clock_.NowMs(), 10 * 50u);
}

struct AckedBlockCase {
    const char* name;
    std::vector<std::optional<std::uint8_t>> replies;
    bool acknowledged;
    int sends;
    std::uint64_t elapsedMs;
};

void PrintTo(const AckedBlockCase& c, std::ostream* out) {
    *out << c.name;
}

class AckedBlockTest : public SerialFramingTest,
                       public ::testing::WithParamInterface<AckedBlockCase> {};

TEST_P(AckedBlockTest, ResendsOnNakAtMostThreeTimesWithItsPauses) {
    const std::vector<std::uint8_t> block{0x10, 0x32, 0x54, 0x76, 0x98};
    auto device = Attach(block.size() + 1);
    device->script.assign(GetParam().replies.begin(), GetParam().replies.end());
    const std::uint64_t start = clock_.NowMs();
    EXPECT_EQ(AckedBlock(channel_, block.data(), block.size()), GetParam().acknowledged);
    EXPECT_EQ(clock_.NowMs() - start, GetParam().elapsedMs);

    // Every send is the block followed by its XOR checksum.
    const std::uint8_t checksum = 0x10 ^ 0x32 ^ 0x54 ^ 0x76 ^ 0x98;
    // This must stop the test on a mismatch, since the loop below steps through the buffer six
    // bytes per send.
    ASSERT_EQ(device->received.size(), GetParam().sends * (block.size() + 1));
    for (int send = 0; send < GetParam().sends; ++send) {
        const auto first = device->received.begin() + send * 6;
        EXPECT_TRUE(std::equal(block.begin(), block.end(), first));
        EXPECT_EQ(*(first + 5), checksum);
    }
}

// A NAK that leads to a resend costs 5 ms, an ACK 1 ms and giving up 10 ms, so the fourth NAK adds
// 10 and not 5. Silence first uses up the 1000 ms wait, and neither it nor an unknown byte causes
// a resend.
INSTANTIATE_TEST_SUITE_P(
    Replies, AckedBlockTest,
    ::testing::Values(AckedBlockCase{"Ack", {kAck}, true, 1, 1},
                      AckedBlockCase{
                          "ThreeNaksThenAck", {kNak, kNak, kNak, kAck}, true, 4, 3 * 5 + 1},
                      AckedBlockCase{"FourNaks", {kNak, kNak, kNak, kNak}, false, 4, 3 * 5 + 10},
                      AckedBlockCase{"OtherByte", {0x00}, false, 1, 10},
                      AckedBlockCase{"Silence", {std::nullopt}, false, 1, 1000 + 10}),
    [](const ::testing::TestParamInfo<AckedBlockCase>& test) { return test.param.name; });

}  // namespace
}  // namespace quillmar
