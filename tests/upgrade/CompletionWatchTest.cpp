/*
 * Checks what the dialog does between the end of a run and the flashed charger's return, on a
 * simulated bus and clock. A test flashes an image, then plays the window's part by calling the
 * dialog's timer handler: the watch tick looks for the device and completes the run, the status
 * tick is followed by checks of icon and alarm. Clock observers and the view's onMessage and
 * onPump hooks let a test act at a chosen moment, such as at the success box or in the data phase.
 * A successful run therefore stays "running" until a watch tick has seen the device.
 */
#include <gtest/gtest.h>

#include "UpgradeFixture.h"

namespace quillmar::testing {
namespace {

using Faults = sim::HidBootloaderFaults;
using Note = sim::RecordingTone::Note;

// Timer ids as the dialog's OnTimer receives them: one drives the watch for the device, the other
// the status display and the alarm.
constexpr int kWatch = 1;
constexpr int kStatus = 2;

class CompletionWatchTest : public ::testing::Test, public HidBench {
protected:
    std::vector<Note>& Notes() { return sim_.RecordedTone().notes; }

    // The charger restarts into its firmware after the run: it is off the bus when the run
    // ends and back `backAfterMs` later, and none of this reaches the tool as a device change.
    void RestartSilentlyAfterTheRun(std::uint64_t backAfterMs) {
        // With the changes lost, OnDeviceMonitorReady brings no news, and only the watch's own
        // look can find the device.
        sim_.Monitor().LoseChanges(true);
        view_.onMessage = [this, backAfterMs](const RecordingView::Message& message) {
            if (message.caption != "Success") {
                return;
            }
            // The success box is the hook because it opens at the end of the run, before control
            // returns to the test. The delay counts from this moment.
            sim_.Hid().Detach(device_->BusId());
            const std::uint64_t due = clock_.NowMs() + backAfterMs;
            // The observer must remove itself, but its id is known only once AddObserver has
            // returned. The shared cell hands the id to the lambda afterwards and lives as long as
            // the lambda does.
            auto observer = std::make_shared<int>(0);
            *observer = clock_.AddObserver([this, due, observer](std::uint64_t now) {
                // The clock moves in steps and may jump past the due time, so an exact comparison
                // could miss it.
                if (now >= due) {
                    device_->AttachTo(sim_.Hid(), 1, sim::SimHidIdentity{});
                    clock_.RemoveObserver(*observer);
                }
            });
        };
    }
    // What a window's event loop does every 500 ms: the device changes, then the timers.
    void Tick() {
        // Time moves first, so an observer that is due attaches the device before the dialog looks
        // in the same tick.
        clock_.Advance(500);
        dialog_.OnDeviceMonitorReady();
        dialog_.OnTimer(kWatch);
        dialog_.OnTimer(kStatus);
    }
};

TEST_F(CompletionWatchTest, ADeviceBackWithoutAChangeEventIsSeenByTheWatchItself) {
    RestartSilentlyAfterTheRun(1000);
    Flash(Image(128));
    ASSERT_EQ(view_.Text(Control::StatusText), "Waitting...");
    ASSERT_EQ(dialog_.DeviceCount(), 0);  // the run's own last refresh did not find it
    const std::uint64_t ranOut = clock_.NowMs();

    // The limit of 10000 ms only keeps a failing test from looping on; the real bound is checked
    // below.
    while (dialog_.RunResultCode() != CQuillmarDlg::kCompleted && clock_.NowMs() - ranOut < 10000) {
        Tick();
    }
    EXPECT_EQ(view_.Text(Control::StatusText), "Upgrade completion!");
    EXPECT_FALSE(dialog_.UpdateInProgress());
    // The device is back by the second tick (1000 ms), which leaves the watch one further tick of
    // 500 ms to complete.
    EXPECT_LE(clock_.NowMs() - ranOut, 1500u);
    EXPECT_EQ(view_.icons.back(), WindowIcon::Completed);
}

TEST_F(CompletionWatchTest, FlashWaitsForADeviceBackWithoutAChangeEvent) {
    RestartSilentlyAfterTheRun(1000);
    Flash(Image(128));
    const std::uint64_t ranOut = clock_.NowMs();

    EXPECT_TRUE(dialog_.AwaitCompletion(10000));
    // Back after 1000 ms; the watch looks for itself at most every 2 s.
    EXPECT_LE(clock_.NowMs() - ranOut, 1000u + 2000u);
    EXPECT_EQ(dialog_.GetWatchMode(), CQuillmarDlg::kWatchIdle);
}

TEST_F(CompletionWatchTest, FlashGivesUpOnADeviceThatNeverComesBack) {
    // Far longer than the 3000 ms waited below, so the device stays away for the whole test.
    RestartSilentlyAfterTheRun(1000000);
    Flash(Image(128));
    const std::uint64_t ranOut = clock_.NowMs();

    EXPECT_FALSE(dialog_.AwaitCompletion(3000));
    // Giving up takes exactly the time allowed, and the result stays kRunning: a device that is
    // not back does not turn the run into a failure.
    EXPECT_EQ(clock_.NowMs() - ranOut, 3000u);
    EXPECT_EQ(dialog_.RunResultCode(), CQuillmarDlg::kRunning);
}

TEST_F(CompletionWatchTest, TheWatchsOwnLooksLeaveTheOperatorsSelectionAndSayNoErrors) {
    // Two other chargers stay listed while the flashed one is away.
    sim_.Hid().Attach(sim::SimHidIdentity{.serialNumber = u"ZC0000000002"});
    sim_.Hid().Attach(sim::SimHidIdentity{.serialNumber = u"ZC0000000003"});
    // The two chargers must be listed now, because the next call makes the bench lose device
    // changes.
    dialog_.OnDeviceMonitorReady();
    RestartSilentlyAfterTheRun(1000000);
    Flash(Image(128));
    ASSERT_EQ(dialog_.DeviceCount(), 2);
    view_.SelectListLine(1);
    for (int tick = 0; tick < 4; ++tick) {
        Tick();
    }
    EXPECT_EQ(view_.SelectedListLine(), 1);

    sim_.Hid().FailEnumeration(true);
    for (int tick = 0; tick < 4; ++tick) {
        Tick();
    }
    EXPECT_EQ(view_.messages.size(), 1u);  // the run's own "Success" box only
    // A failed look does not end the watch either; it goes on waiting.
    EXPECT_EQ(dialog_.GetWatchMode(), CQuillmarDlg::kWatchCompletion);
}

TEST_F(CompletionWatchTest, ASuccessfulRunWaitsForTheDeviceThenCompletes) {
    Flash(Image(128));
    // A status tick alone does not complete the run: only a watch tick looks for the device.
    dialog_.OnTimer(kStatus);
    EXPECT_EQ(view_.Text(Control::StatusText), "Waitting...");
    EXPECT_EQ(view_.icons.back(), WindowIcon::Running);
    EXPECT_TRUE(dialog_.UpdateInProgress());

    // The device came back during the run's last refresh: one tick sees it.
    dialog_.OnTimer(kWatch);
    dialog_.OnTimer(kStatus);
    EXPECT_EQ(view_.Text(Control::StatusText), "Upgrade completion!");
    EXPECT_TRUE(view_.IsVisible(Control::StatusText));
    EXPECT_EQ(view_.icons.back(), WindowIcon::Completed);
    EXPECT_EQ(dialog_.RunResultCode(), CQuillmarDlg::kCompleted);
    EXPECT_FALSE(dialog_.UpdateInProgress());
    EXPECT_EQ(dialog_.GetWatchMode(), CQuillmarDlg::kWatchIdle);
    // No alarm sounds on the way to a completed run.
    EXPECT_TRUE(Notes().empty());
}

TEST_F(CompletionWatchTest, ADeviceBackWithAnotherSerialNumberIsNeverSeen) {
    Flash(Image(128));
    // Gone from the list, and back under another serial number.
    sim_.Hid().Detach(device_->BusId());
    dialog_.RefreshDeviceList();
    for (int tick = 0; tick < 5; ++tick) {
        dialog_.OnTimer(kWatch);
    }
    EXPECT_EQ(dialog_.GetWatchMode(), CQuillmarDlg::kWatchCompletion);
    // The same simulated charger returns at the same index, so the serial number is the only thing
    // that tells it apart.
    sim_.Hid().Attach(1, sim::SimHidIdentity{.serialNumber = u"ZC9999999999"}, device_);
    dialog_.RefreshDeviceList();
    for (int tick = 0; tick < 5; ++tick) {
        dialog_.OnTimer(kWatch);
    }
    EXPECT_EQ(view_.Text(Control::StatusText), "Waitting...");
    EXPECT_TRUE(dialog_.UpdateInProgress());
    EXPECT_EQ(dialog_.RunResultCode(), CQuillmarDlg::kRunning);
    // Five ticks before the refresh and five after: refreshing the list does not restart the
    // count.
    EXPECT_EQ(dialog_.WatchTickCount(), 10);
}

TEST_F(CompletionWatchTest, TheWatchGivesUpSilentlyAfterAHundredThousandTicks) {
    dialog_.SetWatchMode(CQuillmarDlg::kWatchCompletion);  // for a device that is not listed
    for (int tick = 0; tick < 100000; ++tick) {
        dialog_.OnTimer(kWatch);
    }
    EXPECT_EQ(dialog_.GetWatchMode(), CQuillmarDlg::kWatchCompletion);
    // Tick 100000 still watches and tick 100001 ends it. With a tick every 500 ms that is 50000 s,
    // nearly 14 hours.
    dialog_.OnTimer(kWatch);
    EXPECT_EQ(dialog_.GetWatchMode(), CQuillmarDlg::kWatchIdle);
    EXPECT_TRUE(view_.messages.empty());
    dialog_.OnTimer(kWatch);
    EXPECT_EQ(dialog_.WatchTickCount(), 0);  // an idle tick starts the count afresh
}

TEST_F(CompletionWatchTest, TheAlarmRepeatsWhileFailedAndStopsWhenAHidRunStarts) {
    device_->Faults().typeCheck = Faults::Reply::Nak;
    // One refusal for each of the run's two attempts. The fault is then used up, so the second
    // Flash below succeeds.
    device_->Faults().typeCheckTimes = 2;
    Flash(Image(64));
    ASSERT_EQ(dialog_.RunResultCode(), CQuillmarDlg::kFailed);
    const std::size_t before = Notes().size();
    dialog_.OnTimer(kStatus);
    dialog_.OnTimer(kStatus);
    // Each status tick plays a pair of notes, so two ticks add four. Counting from `before` leaves
    // out whatever was recorded earlier.
    ASSERT_EQ(Notes().size(), before + 4);
    for (std::size_t i = before; i < Notes().size(); i += 2) {
        EXPECT_EQ(Notes()[i].frequencyHz, 532u);
        EXPECT_EQ(Notes()[i].durationMs, 32u);
        EXPECT_EQ(Notes()[i + 1].frequencyHz, 987u);
        EXPECT_EQ(Notes()[i + 1].durationMs, 128u);
    }
    EXPECT_EQ(view_.icons.back(), WindowIcon::Failed);

    // The next run's timers tick inside its pumps: no more beeps from its start on.
    const std::size_t atStart = Notes().size();
    view_.onPump = [&] { dialog_.OnTimer(kStatus); };
    view_.messages.clear();
    Flash(Image(640));
    EXPECT_EQ(Notes().size(), atStart);
    EXPECT_EQ(view_.icons.back(), WindowIcon::Running);
    EXPECT_EQ(view_.messages.at(0).caption, "Success");
}

TEST_F(CompletionWatchTest, WithSetSnAfterTheRunExactlyOneFurtherRunFollows) {
    // Checked in the middle of the data phase, after the run has written the stored values.
    view_.onPump = [&] {
        // The type-check count limits this to the first run. Without it the second run would check
        // the box again and ask for yet another run.
        if (device_->TypeChecks() == 1 && view_.Text(Control::StatusText) == "Upgrading ...") {
            view_.SetChecked(Control::SetSnAfterRun, true);
        }
    };
    const TestImage image = Image(640);
    Flash(image);
    // With the box checked the first run ends without its success box and goes to the set-SN watch
    // instead.
    EXPECT_TRUE(view_.messages.empty());
    EXPECT_EQ(view_.Text(Control::StatusText), "Waitting set SN!");
    EXPECT_EQ(dialog_.GetWatchMode(), CQuillmarDlg::kWatchSetSn);

    dialog_.OnTimer(kWatch);  // sees the device and starts SetSN once the tick is over
    EXPECT_EQ(device_->TypeChecks(), 2);
    ASSERT_EQ(view_.messages.size(), 1u);
    EXPECT_EQ(view_.messages[0].caption, "Success");
    // The follow-up run has cleared the box, so it ends like an ordinary run and the ticks below
    // start no third one.
    EXPECT_FALSE(view_.IsChecked(Control::SetSnAfterRun));
    EXPECT_EQ(view_.Text(Control::StatusText), "Waitting...");
    EXPECT_EQ(device_->Body(), image.body);

    dialog_.OnTimer(kWatch);
    dialog_.OnTimer(kWatch);
    EXPECT_EQ(device_->TypeChecks(), 2);
    EXPECT_EQ(view_.Text(Control::StatusText), "Upgrade completion!");
    EXPECT_EQ(dialog_.RunResultCode(), CQuillmarDlg::kCompleted);
}

TEST_F(CompletionWatchTest, ASetSnArrivingDuringARunRunsAfterIt) {
    int typeChecksAtPost = -1;
    view_.onPump = [&] {
        // The initial -1 makes this happen once; the follow-up run passes through the same status
        // and must not post again.
        if (typeChecksAtPost < 0 && view_.Text(Control::StatusText) == "Upgrading ...") {
            typeChecksAtPost = device_->TypeChecks();
            dialog_.OnSetSn();
            EXPECT_EQ(device_->TypeChecks(), typeChecksAtPost);  // not inside this run
        }
    };
    Flash(Image(640));
    EXPECT_EQ(typeChecksAtPost, 1);
    EXPECT_EQ(device_->TypeChecks(), 2);
    // Here both runs show a success box, unlike a first run that ends with the set-SN box checked.
    ASSERT_EQ(view_.messages.size(), 2u);
    EXPECT_EQ(view_.messages[1].caption, "Success");
}

TEST_F(CompletionWatchTest, UpdateWithoutASelectedLineDoesNothing) {
    dialog_.SetFirmwarePath(Image(64).path);
    view_.SelectListLine(-1);
    dialog_.OnUpdate();
    EXPECT_EQ(device_->TypeChecks(), 0);
    EXPECT_TRUE(view_.messages.empty());
    EXPECT_TRUE(dialog_.ListBoxLive());
    EXPECT_EQ(dialog_.RunResultCode(), CQuillmarDlg::kNoRun);
}

TEST_F(CompletionWatchTest, TheListBoxStaysStillDuringTheRun) {
    std::vector<std::string> linesDuringRun;
    bool disabled = false;
    view_.onPump = [&] {
        // Overwritten at every pump, so the last pump's values remain. Without any pump `disabled`
        // stays false and the test fails.
        linesDuringRun = view_.Lines();
        disabled = !view_.IsEnabled(Control::DeviceList) && !dialog_.ListBoxLive();
    };
    const std::vector<std::string> linesBefore = view_.Lines();
    Flash(Image(64));
    EXPECT_TRUE(disabled);
    EXPECT_EQ(linesDuringRun, linesBefore);
    EXPECT_TRUE(view_.IsEnabled(Control::DeviceList));
}

TEST_F(CompletionWatchTest, OnlyHidAtTheVeryStartChoosesTheHidProtocol) {
    dialog_.SetFirmwarePath(Image(64).path);
    // The name contains "HID1" but does not begin with it, so the run takes the serial path and
    // fails there without touching the charger.
    ASSERT_TRUE(dialog_.SelectPort("/dev/ttyNoSuchHID1"));  // not listed: a plain serial port
    dialog_.OnUpdate();
    ASSERT_EQ(view_.messages.size(), 1u);
    EXPECT_EQ(view_.messages[0].text, "Error opening COM port");
    EXPECT_EQ(device_->TypeChecks(), 0);
    EXPECT_FALSE(view_.SawStatus("Connecting again..."));
}

}  // namespace
}  // namespace quillmar::testing
