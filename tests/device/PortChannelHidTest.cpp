/*
 * Drives a PortChannel against a simulated HID bus to pin down how byte counts become whole
 * reports, what a read does with surplus bytes or silence, and what makes an open or a write fail.
 * The fixture attaches the charger behind a foreign interface, so the tests reach it as "HID1" and
 * either fill the handler's reply queue before a read or look at its recorded reports after a
 * write. The simulation and the tests work from the same VirtualClock, so waits of whole seconds
 * can be compared to the millisecond.
 */
#include <gtest/gtest.h>

#include <ostream>

#include <algorithm>
#include <array>
#include <deque>
#include <memory>
#include <numeric>
#include <vector>

#include "device/PortChannel.h"
#include "platform/AccessHint.h"
#include "platform/VirtualClock.h"
#include "sim/SimPlatform.h"
#include "support/RealSerialPorts.h"

namespace quillmar {
namespace {

// A device that keeps every report it is sent and answers from a queue the test fills.
class RecordingHidHandler : public SimHidHandler {
public:
    void OnOutputReport(std::span<const std::uint8_t, HidDevice::kReportSize> data) override {
        HidReport report{};
        // The span is only a view of the caller's bytes, so they are copied before the report is
        // kept.
        std::copy(data.begin(), data.end(), report.begin());
        written.push_back(report);
    }
    std::optional<HidReport> TakeInputReport() override {
        // An empty queue stands for a silent device: returning no report is what lets the tests
        // run a read into its time-out.
        if (replies.empty()) {
            return std::nullopt;
        }
        HidReport report = replies.front();
        replies.pop_front();
        return report;
    }

    std::vector<HidReport> written;
    std::deque<HidReport> replies;
};

// Byte i holds `first` + i and wraps past 255: a report from 200 reaches 255 at index 55 and goes
// on with 0 at index 56. A byte that is read back therefore shows which report, and which place in
// it, it came from.
HidReport NumberedReport(std::uint8_t first) {
    HidReport report{};
    std::iota(report.begin(), report.end(), first);
    return report;
}

class PortChannelHidTest : public ::testing::Test {
protected:
    // The body runs after all members are built, so the channel exists before any device is
    // attached. The interfaces are looked up when a test calls Open, not here.
    PortChannelHidTest() {
        // Another maker's interface at index 0, so the charger's index is 1.
        sim_.Hid().Attach(sim::SimHidIdentity{.vendorId = 0x046D, .productId = 0xC31C});
        chargerId_ = sim_.Hid().Attach(sim::SimHidIdentity{}, charger_);
    }

    // The order of declaration matters: sim_ is built from clock_, and channel_ from sim_.Get(),
    // so each must stand after what it uses.
    VirtualClock clock_;
    sim::SimPlatform sim_{clock_, testing::RealSerialPorts()};
    std::shared_ptr<RecordingHidHandler> charger_ = std::make_shared<RecordingHidHandler>();
    int chargerId_ = 0;
    PortChannel channel_{sim_.Get()};
};

// `count` is the number of bytes written and `reports` the number of reports the device must then
// have received.
struct WriteCase {
    std::size_t count;
    std::size_t reports;

    friend void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.count << " bytes"; }
};

class HidWriteFramingTest : public PortChannelHidTest,
                            public ::testing::WithParamInterface<WriteCase> {};

TEST_P(HidWriteFramingTest, CutsIntoZeroPaddedReports) {
    const WriteCase param = GetParam();
    std::vector<std::uint8_t> bytes(param.count);
    // Counting from 1 keeps zero out of the data for every count used here (at most 100), so a
    // zero in the output can only be padding.
    std::iota(bytes.begin(), bytes.end(), std::uint8_t{1});
    ASSERT_TRUE(channel_.Open("HID1", 9600));

    ASSERT_TRUE(channel_.Write(bytes.data(), bytes.size()));

    ASSERT_EQ(charger_->written.size(), param.reports);
    std::vector<std::uint8_t> sent;
    for (const HidReport& report : charger_->written) {
        sent.insert(sent.end(), report.begin(), report.end());
    }
    const std::vector<std::uint8_t> expected = [&] {
        std::vector<std::uint8_t> padded = bytes;
        // The reports are compared as one run of bytes, padding included: 100 bytes in 2 reports
        // make 128 bytes, of which the last 28 must be zero.
        padded.resize(param.reports * HidDevice::kReportSize, 0);
        return padded;
    }();
    EXPECT_EQ(sent, expected);
}

// The counts sit around the report size: 64 just fills one report and 65 needs a second for a
// single byte. A write of 0 bytes still sends one report, all zeros.
INSTANTIATE_TEST_SUITE_P(Counts, HidWriteFramingTest,
                         ::testing::Values(WriteCase{100, 2}, WriteCase{64, 1}, WriteCase{0, 1},
                                           WriteCase{65, 2}, WriteCase{17, 1}));

// If the rest of a report were kept for later, the second read would give 11, the next byte of the
// first report, instead of 100.
TEST_F(PortChannelHidTest, ReadOfOneByteConsumesAWholeReport) {
    charger_->replies = {NumberedReport(10), NumberedReport(100)};
    ASSERT_TRUE(channel_.Open("HID1", 9600));

    std::uint8_t first = 0;
    ASSERT_TRUE(channel_.Read(&first, 1, 2000));
    std::uint8_t next = 0;
    ASSERT_TRUE(channel_.Read(&next, 1, 2000));

    EXPECT_EQ(first, 10);
    EXPECT_EQ(next, 100);  // the rest of the first report was dropped
}

// The 100 bytes are the 64 of the first report and 36 of the second (values 64 to 99). The second
// report's other 28 bytes are lost, so the next read starts with the third report, at 200.
TEST_F(PortChannelHidTest, ReadOfHundredBytesConsumesTwoReportsAndDropsTheRest) {
    charger_->replies = {NumberedReport(0), NumberedReport(64), NumberedReport(200)};
    ASSERT_TRUE(channel_.Open("HID1", 9600));

    std::array<std::uint8_t, 100> buffer{};
    ASSERT_TRUE(channel_.Read(buffer.data(), buffer.size(), 2000));
    std::uint8_t after = 0;
    ASSERT_TRUE(channel_.Read(&after, 1, 2000));

    std::array<std::uint8_t, 100> expected{};
    std::iota(expected.begin(), expected.end(), std::uint8_t{0});
    EXPECT_EQ(buffer, expected);
    EXPECT_EQ(after, 200);
}

TEST_F(PortChannelHidTest, ReadWithoutReplyFailsWhenItsTimeOutHasPassed) {
    ASSERT_TRUE(channel_.Open("HID1", 9600));
    const std::uint64_t start = clock_.NowMs();

    std::uint8_t byte = 0;
    EXPECT_FALSE(channel_.Read(&byte, 1, 2000));

    // Equality holds exactly because the wait advances the virtual clock; on a real clock only a
    // lower bound could be checked.
    EXPECT_EQ(clock_.NowMs() - start, 2000u);
}

TEST_F(PortChannelHidTest, ReplyThatComesDuringTheWaitIsRead) {
    // The device answers 1500 ms into the read.
    const std::uint64_t replyAt = clock_.NowMs() + 1500;
    clock_.AddObserver([&](std::uint64_t now) {
        // The reply is queued only if the clock calls its observers at exactly this millisecond,
        // so the read has to wait in steps that do not jump over it.
        if (now == replyAt) {
            charger_->replies.push_back(NumberedReport(7));
        }
    });
    ASSERT_TRUE(channel_.Open("HID1", 9600));

    std::uint8_t byte = 0;
    ASSERT_TRUE(channel_.Read(&byte, 1, 2000));
    EXPECT_EQ(byte, 7);
}

struct OpenCase {
    const char* portText;
    bool opens;

    friend void PrintTo(const OpenCase& c, std::ostream* os) { *os << '"' << c.portText << '"'; }
};

class HidOpenTest : public PortChannelHidTest, public ::testing::WithParamInterface<OpenCase> {};

TEST_P(HidOpenTest, OpensByIndexAmongAllInterfaces) {
    EXPECT_EQ(channel_.Open(GetParam().portText, 9600), GetParam().opens) << channel_.LastError();
    EXPECT_EQ(channel_.IsOpen(), GetParam().opens);
}

// The fixture attaches two interfaces, so 0 and 1 are the valid indexes and HID2 is the first one
// past the end. Letter case and a space before the number make no difference, while a minus sign,
// an empty text or another kind of port name is refused.
INSTANTIATE_TEST_SUITE_P(
    PortTexts, HidOpenTest,
    ::testing::Values(OpenCase{"HID0", true},  // another maker's, opened all the same
                      OpenCase{"hid1", true}, OpenCase{"Hid 1", true}, OpenCase{"HID2", false},
                      OpenCase{"HID-1", false}, OpenCase{"LPT1", false}, OpenCase{"", false},
                      OpenCase{"COM3", false}));

TEST_F(PortChannelHidTest, InterfaceThatCannotBeOpenedFails) {
    // The refusing interface goes in at index 0, ahead of the two from the fixture, so "HID0" now
    // names it and not the one that opens.
    sim_.Hid().Attach(0, sim::SimHidIdentity{.openable = false});

    EXPECT_FALSE(channel_.Open("HID0", 9600));
    EXPECT_NE(channel_.LastError().find(AccessRefusedText()), std::string::npos);
}

TEST_F(PortChannelHidTest, DeviceThatLeavesFailsTheNextWrite) {
    ASSERT_TRUE(channel_.Open("HID1", 9600));
    // The device goes while the channel is open; the loss must show as a failed write.
    sim_.Hid().Detach(chargerId_);

    const std::uint8_t byte = 1;
    EXPECT_FALSE(channel_.Write(&byte, 1));
}

struct SlowWriteCase {
    bool fails;
    friend void PrintTo(const SlowWriteCase& c, std::ostream* os) {
        *os << (c.fails ? "fails" : "goes through");
    }
};

class HidSlowWriteTest : public PortChannelHidTest,
                         public ::testing::WithParamInterface<SlowWriteCase> {};

// One write of 4000 ms is made to succeed or to fail, and in both cases the pump has to keep
// running while the caller is blocked.
TEST_P(HidSlowWriteTest, TheCallerIsPumpedAllThroughAWriteThatTakesSeconds) {
    ASSERT_TRUE(channel_.Open("HID1", 9600));
    std::vector<std::uint64_t> pumps;
    channel_.SetWritePump([&] { pumps.push_back(clock_.NowMs()); });
    // Only one write is slowed, so the second write further down meets a quick device.
    sim_.Hid().SlowWrites({.delayMs = 4000, .fails = GetParam().fails, .times = 1});
    const std::uint64_t start = clock_.NowMs();

    const std::uint8_t byte = 7;
    EXPECT_EQ(channel_.Write(&byte, 1), !GetParam().fails);

    EXPECT_EQ(clock_.NowMs() - start, 4000u);
    // At least 150 pumps in 4000 ms means one about every 27 ms on average; the loop below also
    // bounds each single gap to 50 ms.
    ASSERT_GE(pumps.size(), 150u);
    // Starting from the beginning of the write makes the delay before the first pump count as a
    // gap too.
    std::uint64_t last = start;
    for (const std::uint64_t at : pumps) {
        EXPECT_LE(at - last, 50u);
        last = at;
    }
    if (GetParam().fails) {
        // A write reported as failed must not have reached the device.
        EXPECT_TRUE(charger_->written.empty());
        EXPECT_NE(channel_.LastError().find("timed out"), std::string::npos)
            << channel_.LastError();
    } else {
        ASSERT_EQ(charger_->written.size(), 1u);
        EXPECT_EQ(charger_->written[0][0], 7);
    }

    // The next write is quick again and runs no pump.
    pumps.clear();
    EXPECT_TRUE(channel_.Write(&byte, 1));
    EXPECT_TRUE(pumps.empty());
}

INSTANTIATE_TEST_SUITE_P(Outcomes, HidSlowWriteTest,
                         ::testing::Values(SlowWriteCase{false}, SlowWriteCase{true}));

// Close must work in any state: after an open that found no device, and again on a channel already
// closed. A closed channel refuses a write instead of using the old device.
TEST_F(PortChannelHidTest, CloseIsHarmlessTwiceAndAfterAFailedOpen) {
    EXPECT_FALSE(channel_.Open("HID9", 9600));
    channel_.Close();
    channel_.Close();
    ASSERT_TRUE(channel_.Open("HID1", 9600));
    channel_.Close();
    channel_.Close();

    EXPECT_FALSE(channel_.IsOpen());
    const std::uint8_t byte = 1;
    EXPECT_FALSE(channel_.Write(&byte, 1));
}

}  // namespace
}  // namespace quillmar
