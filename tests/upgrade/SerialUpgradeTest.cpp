#include <gtest/gtest.h>

#include "SerialFixture.h"

namespace quillmar::testing {
namespace {

using Faults = sim::SerialBootloaderFaults;

// The header counts against the capacity, so the longest body is the capacity less the header.
TEST(SerialUpgradeTest, TheLargestImageGoesThrough) {
    MemoryFixture bench;
    const TestImage image = bench.Image(FirmwareImage::kCapacity - FirmwareImage::kHeaderSize);
    bench.Flash(image);
    ExpectSuccess(bench.view, bench.dialog);
    EXPECT_EQ(bench.device->Body(), image.body);
}

TEST(SerialUpgradeTest, ARunTakesExactlyItsPausesWithAnInstantDevice) {
    MemoryFixture bench;
    const TestImage image = bench.Image(1000);
    bench.dialog.SetFirmwarePath(image.path);
    // The clock is read after the path is set, so that only the run itself is timed.
    const std::uint64_t start = bench.clock.NowMs();
    bench.dialog.OnUpdate();
    ExpectSuccess(bench.view, bench.dialog);
    // Two opens of 60 + 60 ms, the record's ten 50 ms pauses, 150 ms after its ACK, the wake's
    // 30 + 30 + 20 + 20 ms, 50 ms after its ACK, 1 ms after each of the 64 acknowledged blocks
    // (length, 62 full, 1 short).
    EXPECT_EQ(bench.clock.NowMs() - start, 240u + 500 + 150 + 100 + 50 + 64);
}

// The format is refused when the update starts, not when the file is chosen. The refusal appears
// as text beside the file and not as a box, and the device's count of zero type checks shows that
// no record reached it.
TEST(SerialUpgradeTest, AnAesHeaderImageIsRefusedBeforeAnyPortIsOpened) {
    MemoryFixture bench;
    const TestImage image = bench.Image(64, ImageForm::AesHeader);
    ASSERT_TRUE(bench.dialog.SetFirmwarePath(image.path));  // the window takes it
    bench.dialog.OnUpdate();
    EXPECT_TRUE(bench.view.messages.empty());
    EXPECT_EQ(bench.view.Text(Control::FileError), "File format error!");
    EXPECT_FALSE(bench.dialog.IsImageLoaded());
    EXPECT_EQ(bench.dialog.RunResultCode(), CQuillmarDlg::kFailed);
    EXPECT_EQ(bench.device->TypeChecks(), 0);
    EXPECT_TRUE(bench.view.IsEnabled(Control::Update));
}

TEST(SerialUpgradeTest, ATypeCheckNakEndsAtOnceAfterTheStatusIsHidden) {
    // The NAK is repeated without limit (-1), so a single type check at the end means the run gave
    // up by itself and not that a second attempt got through.
    MemoryFixture bench({}, Faults{.typeCheck = Faults::Reply::Nak, .typeCheckTimes = -1});
    bool hiddenBeforeBox = false;
    bench.view.onMessage = [&](const RecordingView::Message&) {
        // Sampled while the box is up, because after the run the status is hidden and the button
        // enabled in any case.
        hiddenBeforeBox =
            !bench.view.IsVisible(Control::StatusText) && bench.view.IsEnabled(Control::Update);
    };
    bench.Flash(bench.Image(64));
    ASSERT_EQ(bench.view.messages.size(), 1u);
    EXPECT_EQ(bench.view.messages[0].text, "The update file is in inconformity with the device.");
    EXPECT_EQ(bench.view.messages[0].caption, "Error");
    EXPECT_EQ(bench.view.messages[0].icon, MessageIcon::Error);
    EXPECT_TRUE(hiddenBeforeBox);
    EXPECT_EQ(bench.device->TypeChecks(), 1);
    EXPECT_EQ(bench.dialog.RunResultCode(), CQuillmarDlg::kFailed);
}

// One fault and the end it must lead to. Each attempt begins with one type-check record, so the
// device's count of these records is the number of attempts.
struct RetryCase {
    const char* name;
    Faults faults;
    const char* text;  // the final box; "Upgrade completion!" for a run that gets through
    const char* caption;
    int typeChecks;  // attempts made
};
void PrintTo(const RetryCase& c, std::ostream* out) {
    *out << c.name;
}

class SerialRetryTest : public ::testing::TestWithParam<RetryCase> {};

TEST_P(SerialRetryTest, AttemptsAndTheLastWord) {
    const RetryCase& param = GetParam();
    MemoryFixture bench({}, param.faults);
    bool statusShownAtBox = false;
    // The reverse of the type-check NAK: here the box must come before the status is hidden, which
    // can only be seen from inside the hook.
    bench.view.onMessage = [&](const RecordingView::Message&) {
        statusShownAtBox = bench.view.IsVisible(Control::StatusText);
    };
    const TestImage image = bench.Image(1000);
    bench.Flash(image);
    ASSERT_EQ(bench.view.messages.size(), 1u);
    EXPECT_EQ(bench.view.messages[0].text, param.text);
    EXPECT_EQ(bench.view.messages[0].caption, param.caption);
    EXPECT_EQ(bench.device->TypeChecks(), param.typeChecks);
    EXPECT_TRUE(statusShownAtBox);  // the box comes while the status still shows
    EXPECT_FALSE(bench.view.IsVisible(Control::StatusText));
    EXPECT_FALSE(bench.dialog.UpdateInProgress());
    // The captions are C strings; making one side a std::string compares their text instead of
    // their addresses.
    if (std::string(param.caption) == "Success") {
        EXPECT_EQ(bench.device->Body(), image.body);
        EXPECT_EQ(bench.dialog.RunResultCode(), CQuillmarDlg::kCompleted);
    } else {
        EXPECT_EQ(bench.view.messages[0].icon,
                  param.caption == std::string("Info") ? MessageIcon::None : MessageIcon::Error);
        EXPECT_EQ(bench.dialog.RunResultCode(), CQuillmarDlg::kFailed);
    }
    // The retry notice must appear exactly when there was more than one attempt.
    EXPECT_EQ(bench.view.SawStatus("Connecting again..."), param.typeChecks > 1);
}

// A count of -1 repeats the fault for good, which uses up all 7 attempts. The digit in the error
// text tells the stage that failed last: 0 the wake, 1 the length, 2 a full block, 3 the short
// last block. A block is sent up to four times within an attempt, so three NAKs are absorbed and
// the fourth starts a new attempt, giving 2 type checks. Replies after 900 ms still fall within
// the 1000 ms wait for a block's answer.
INSTANTIATE_TEST_SUITE_P(
    Faults, SerialRetryTest,
    ::testing::Values(
        RetryCase{"SilentDevice",
                  Faults{.typeCheck = Faults::Reply::Silence,
                         .typeCheckTimes = -1,
                         .wake = Faults::Reply::Silence,
                         .wakeTimes = -1},
                  "Device not found.", "Info", 7},
        RetryCase{"TypeCheckSilenceIsNoError",
                  Faults{.typeCheck = Faults::Reply::Silence, .typeCheckTimes = -1},
                  "Upgrade completion!", "Success", 1},
        RetryCase{"TypeCheckGarbageIsNoError",
                  Faults{.typeCheck = Faults::Reply::Garbage, .typeCheckTimes = -1},
                  "Upgrade completion!", "Success", 1},
        RetryCase{"WakeSilenceOnce", Faults{.wake = Faults::Reply::Silence, .wakeTimes = 1},
                  "Upgrade completion!", "Success", 2},
        RetryCase{"WakeNotAck", Faults{.wake = Faults::Reply::Garbage, .wakeTimes = -1},
                  "Error communication.\n0", "Error", 7},
        RetryCase{"LengthRefused", Faults{.lengthNaks = -1}, "Error communication.\n1", "Error", 7},
        RetryCase{"ThreeNaksThenAck",
                  Faults{.block = Faults::Reply::Nak, .blockIndex = 5, .blockTimes = 3},
                  "Upgrade completion!", "Success", 1},
        RetryCase{"FourthNakRestartsFromTheTypeCheck",
                  Faults{.block = Faults::Reply::Nak, .blockIndex = 5, .blockTimes = 4},
                  "Upgrade completion!", "Success", 2},
        RetryCase{"BlockAlwaysRefused",
                  Faults{.block = Faults::Reply::Nak, .blockIndex = 5, .blockTimes = -1},
                  "Error communication.\n2", "Error", 7},
        RetryCase{"BlockSilentOnce",
                  Faults{.block = Faults::Reply::Silence, .blockIndex = 0, .blockTimes = 1},
                  "Upgrade completion!", "Success", 2},
        // 1000 bytes: 62 blocks of 16, then the short block of 8 as block 62
        RetryCase{"ShortBlockAlwaysSilent",
                  Faults{.block = Faults::Reply::Silence, .blockIndex = 62, .blockTimes = -1},
                  "Error communication.\n3", "Error", 7},
        RetryCase{"SlowReplies", Faults{.replyDelayMs = 900}, "Upgrade completion!", "Success", 1}),
    [](const ::testing::TestParamInfo<RetryCase>& test) { return test.param.name; });

TEST(SerialUpgradeTest, ASilentDeviceKeepsTheWindowPumpedAndCountsItsAttempts) {
    MemoryFixture bench({}, Faults{.typeCheck = Faults::Reply::Silence,
                                   .typeCheckTimes = -1,
                                   .wake = Faults::Reply::Silence,
                                   .wakeTimes = -1});
    bench.dialog.SetFirmwarePath(bench.Image(64).path);
    std::vector<std::uint64_t> pumps{bench.clock.NowMs()};
    bench.view.onPump = [&] { pumps.push_back(bench.clock.NowMs()); };
    bench.view.onMessage = [&](const RecordingView::Message&) {
        pumps.push_back(bench.clock.NowMs());
    };
    bench.dialog.OnUpdate();
    ASSERT_EQ(bench.view.messages.size(), 1u);
    EXPECT_EQ(bench.view.messages[0].text, "Device not found.");

    // Seven attempts of over 4 s each: no stretch of them goes without the window's events.
    EXPECT_GT(pumps.back() - pumps.front(), 28000u);
    std::uint64_t longest = 0;
    for (std::size_t i = 1; i < pumps.size(); ++i) {
        longest = std::max(longest, pumps[i] - pumps[i - 1]);
    }
    EXPECT_LE(longest, 2 * SerialPort::kPumpIntervalMs);

    std::vector<std::string> counted;
    std::vector<std::string> announced;
    const std::string port = bench.sim.SerialPorts().PortText(bench.id);
    // The window's status has its own two words; the count goes to the hosts that show it.
    for (int attempt = 1; attempt <= 7; ++attempt) {
        counted.push_back(attempt == 1 ? "Connecting..." : "Connecting again...");
        announced.push_back(port + " " + std::to_string(attempt) + "/7");
    }
    std::vector<std::string> shown;
    std::copy_if(bench.view.statusTexts.begin(), bench.view.statusTexts.end(),
                 std::back_inserter(shown),
                 [](const std::string& text) { return text.starts_with("Connecting"); });
    EXPECT_EQ(shown, counted);
    EXPECT_EQ(bench.view.connectAttempts, announced);
    EXPECT_EQ(bench.device->TypeChecks(), 7);
}

// Without USB behind it the port is listed only because the fixture ticks "Include COMx Port"
// before it refreshes the list.
TEST(SerialUpgradeTest, APlainPortSilentAtSlowSpeedIsWokenAgainFast) {
    MemoryFixture bench(sim::SimSerialIdentity{.usb = false});
    ASSERT_EQ(bench.dialog.DeviceRows()[0].typeText, "COMx");
    const TestImage image = bench.Image(64);
    bench.Flash(image);
    ExpectSuccess(bench.view, bench.dialog);
    EXPECT_EQ(bench.device->Body(), image.body);
    // Comparing the whole list fixes both the order and the number of wakes: one at 9600 that goes
    // unanswered, then one at 128000, and no more.
    EXPECT_EQ(bench.device->WakeBauds(), (std::vector<std::uint32_t>{9600, 128000}));
}

// The device goes after the list was filled, so the run still has a target and fails at opening
// it. One box is expected, with the open error and not "Device not found."
TEST(SerialUpgradeTest, APortThatCannotBeOpenedEndsWithoutRetry) {
    MemoryFixture bench;
    bench.dialog.SetFirmwarePath(bench.Image(64).path);
    bench.sim.SerialPorts().Detach(bench.id);  // the row stays until the list is refreshed
    bench.dialog.OnUpdate();
    ASSERT_EQ(bench.view.messages.size(), 1u);
    EXPECT_EQ(bench.view.messages[0].text, "Error opening COM port");
    EXPECT_EQ(bench.view.messages[0].caption, "Error");
    EXPECT_EQ(bench.dialog.RunResultCode(), CQuillmarDlg::kFailed);
}

TEST(SerialUpgradeTest, ABlockFailureRestartsTheWholeExchange) {
    // A block met by silence is not resent within the attempt, so one silent reply is enough to
    // force a restart. 1000 bytes make 63 blocks: the first attempt gets 40 accepted before block
    // 40 fails, the second all 63, 103 in total.
    MemoryFixture bench({},
                        Faults{.block = Faults::Reply::Silence, .blockIndex = 40, .blockTimes = 1});
    const TestImage image = bench.Image(1000);
    bench.Flash(image);
    ExpectSuccess(bench.view, bench.dialog);
    EXPECT_EQ(bench.device->Body(), image.body);
    // Blocks 0..39 twice, then the rest: the second attempt sends the body from offset 0 again.
    EXPECT_EQ(bench.device->BlocksAccepted(), 40 + 63);
    // Two wakes show that the restart went back through the connect phase instead of resuming at
    // the failed block.
    EXPECT_EQ(bench.device->Wakes(), 2);
}

}  // namespace
}  // namespace quillmar::testing
