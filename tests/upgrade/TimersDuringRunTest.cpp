// The window's timers go on ticking inside a run's pumps. After a failed run the status timer
// sounds the alarm at each tick, and a tone blocks for as long as it plays: inside a run it
// would stretch the pauses the serial bootloader counts on.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "ReceivedBytes.h"
#include "SerialFixture.h"

namespace quillmar::testing {
namespace {

constexpr int kWatchTimer = 1;
constexpr int kStatusTimer = 2;

std::vector<std::uint64_t> Gaps(const std::vector<ReceivedBytes::Byte>& bytes) {
    std::vector<std::uint64_t> gaps;
    for (std::size_t i = 1; i < bytes.size(); ++i) {
        gaps.push_back(bytes[i].atMs - bytes[i - 1].atMs);
    }
    return gaps;
}

TEST(TimersDuringRunTest, WithAFailurePendingTheAlarmIsSilentAndThePausesKeepTheirLength) {
    VirtualClock clock;
    sim::SimPlatform sim{clock, RealSerialPorts()};
    const Platform platform = sim.Get();
    StatusLogView view;
    CQuillmarDlg dialog{view, platform, TestSettings()};
    TempDir dir;
    auto esc = std::make_shared<sim::SimSerialBootloader>(
        clock, sim::SimSerialBootloader::Config{
                   .deviceType = kEscType,
                   .wireMask = kTestMask,
                   .faults = {.typeCheck = Faults::Reply::Nak, .typeCheckTimes = 1}});
    auto received = std::make_shared<ReceivedBytes>(clock, esc);
    sim.SerialPorts().AttachInMemory({}, received);
    dialog.RefreshDeviceList();
    const TestImage image =
        MakeImageFile(dir, "esc.bin", 256, kEscType, 0, ImageForm::WholeFileTripleDes,
                      FirmwareImage::kEscSignature);
    dialog.SetFirmwarePath(image.path);

    // The first run fails: from now on each tick of the status timer sounds the alarm.
    dialog.OnUpdate();
    ASSERT_EQ(dialog.RunResultCode(), CQuillmarDlg::kFailed);
    std::vector<sim::RecordingTone::Note>& notes = sim.RecordedTone().notes;
    dialog.OnTimer(kStatusTimer);
    ASSERT_FALSE(notes.empty()) << "no alarm outside a run: the case shows nothing";

    // The second run: every pump finds both timers due.
    const std::size_t notesBefore = notes.size();
    const std::size_t bytesBefore = received->Log().size();
    int ticksInRun = 0;
    view.messages.clear();
    view.onPump = [&] {
        dialog.OnTimer(kWatchTimer);
        dialog.OnTimer(kStatusTimer);
        ++ticksInRun;
    };
    dialog.OnUpdate();

    ExpectSuccess(view, dialog);
    EXPECT_EQ(esc->Body(), image.body);
    EXPECT_GT(ticksInRun, 0);
    EXPECT_EQ(notes.size(), notesBefore) << "a tone was played during the run";

    const std::vector<ReceivedBytes::Byte> run(
        received->Log().begin() + static_cast<std::ptrdiff_t>(bytesBefore), received->Log().end());
    ASSERT_GE(run.size(), 16u);
    const std::vector<ReceivedBytes::Byte> record(run.begin(), run.begin() + 11);
    const std::vector<ReceivedBytes::Byte> wake(run.begin() + 11, run.begin() + 16);
    EXPECT_EQ(record.front().value, ':');
    EXPECT_EQ(record.front().lineBaud, 9600u);
    EXPECT_EQ(Gaps(record), std::vector<std::uint64_t>(10, 50));
    EXPECT_EQ(wake.front().value, 0x26);
    EXPECT_EQ(wake.back().value, 0x07);
    EXPECT_EQ(wake.front().lineBaud, 128000u);
    EXPECT_EQ(Gaps(wake), (std::vector<std::uint64_t>{30, 30, 20, 20}));
}

}  // namespace
}  // namespace quillmar::testing
