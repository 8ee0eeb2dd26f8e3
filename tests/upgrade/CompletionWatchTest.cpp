#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "UpgradeFixture.h"
#include "upgrade/RestartWatch.h"

namespace quillmar::testing {
namespace {

using Faults = sim::HidBootloaderFaults;
using Note = sim::RecordingTone::Note;

// Timer ids as the dialog's OnTimer receives them: one drives the watch for the device, the other
// the status display and the alarm.
constexpr int kWatch = 1;
constexpr int kStatus = 2;

// Where the charger was on the bus after the run: when its last block was taken, when it left
// and when it was listed again (wherever that was).
struct BusTrail {
    std::optional<std::uint64_t> lastBlockMs;
    std::optional<std::uint64_t> leftMs;
    std::optional<std::uint64_t> backMs;
};

class CompletionWatchBench : public HidBench {
protected:
    CompletionWatchBench() {
        clock_.AddObserver([trail = trail_, device = device_](std::uint64_t now) {
            const bool listed = device->CurrentIndex().has_value();
            if (!trail->lastBlockMs) {
                if (device->CompletedTransfers() > 0) {
                    trail->lastBlockMs = now;
                }
            } else if (!trail->leftMs) {
                if (!listed) {
                    trail->leftMs = now;
                }
            } else if (!trail->backMs && listed) {
                trail->backMs = now;
            }
        });
    }

    std::vector<Note>& Notes() { return sim_.RecordedTone().notes; }

    // The charger's restart after the run goes as `fault` says; the restart that follows the
    // type check, before, is the usual one.
    void AfterTheLastBlock(std::function<void(Faults&)> fault) {
        view_.onPump = [this, fault = std::move(fault)] {
            if (view_.Text(Control::StatusText) == "Upgrading ...") {
                fault(device_->Faults());
            }
        };
    }
    // What a window's event loop does every 500 ms: the device changes, then the timers.
    void Tick() {
        clock_.Advance(500);
        dialog_.OnDeviceMonitorReady();
        dialog_.OnTimer(kWatch);
        dialog_.OnTimer(kStatus);
    }
    bool TickUntil(const std::function<bool()>& done, std::uint64_t limitMs) {
        const std::uint64_t until = clock_.NowMs() + limitMs;
        while (!done() && clock_.NowMs() < until) {
            Tick();
        }
        return done();
    }
    bool TickUntilTheWatchEnds(std::uint64_t limitMs) {
        return TickUntil([this] { return dialog_.GetWatchMode() == CQuillmarDlg::kWatchIdle; },
                         limitMs);
    }

    std::shared_ptr<BusTrail> trail_ = std::make_shared<BusTrail>();
};

class CompletionWatchTest : public ::testing::Test, public CompletionWatchBench {};

TEST_F(CompletionWatchTest, FlashWaitsForADeviceBackWithoutAChangeEvent) {
    sim_.Monitor().LoseChanges(true);
    Flash(Image(128));
    const std::uint64_t ranOut = clock_.NowMs();

    EXPECT_TRUE(dialog_.AwaitCompletion(10000));
    // Off the bus for a second after its last block; the watch looks for itself at every tick.
    EXPECT_LE(clock_.NowMs() - ranOut, 1000u + 2000u);
    EXPECT_EQ(dialog_.GetWatchMode(), CQuillmarDlg::kWatchIdle);
}

// A listing of the HID interfaces that fails shows nothing of the bus: a charger that never
// restarts is not taken for one that left and came back because a look found no interface.
TEST_F(CompletionWatchTest, AListingThatFailsIsNotTakenForTheChargerGone) {
    sim_.Monitor().LoseChanges(true);
    AfterTheLastBlock([](Faults& faults) { faults.neverLeaves = true; });
    Flash(Image(128));
    sim_.Hid().FailEnumeration(true);
    for (int tick = 0; tick < 4; ++tick) {
        Tick();
    }
    sim_.Hid().FailEnumeration(false);

    EXPECT_TRUE(TickUntilTheWatchEnds(kLeaveBoundMs + 1000));
    EXPECT_EQ(dialog_.RunResultCode(), CQuillmarDlg::kFailed);
    EXPECT_EQ(view_.Text(Control::StatusText),
              "the charger did not restart after the image was written");
}

TEST_F(CompletionWatchTest, FlashGivesUpOnADeviceThatNeverComesBack) {
    sim_.Monitor().LoseChanges(true);
    AfterTheLastBlock([](Faults& faults) { faults.comeBack = Faults::ComeBack::Never; });
    Flash(Image(128));
    const std::uint64_t ranOut = clock_.NowMs();

    EXPECT_FALSE(dialog_.AwaitCompletion(3000));
    EXPECT_EQ(clock_.NowMs() - ranOut, 3000u);
    EXPECT_EQ(dialog_.RunResultCode(), CQuillmarDlg::kRunning);
}

TEST_F(CompletionWatchTest, TheWatchsOwnLooksLeaveTheOperatorsSelectionAndSayNoErrors) {
    // Two other chargers stay listed while the flashed one is away.
    sim_.Hid().Attach(sim::SimHidIdentity{.serialNumber = u"ZC0000000002"});
    sim_.Hid().Attach(sim::SimHidIdentity{.serialNumber = u"ZC0000000003"});
    dialog_.OnDeviceMonitorReady();
    sim_.Monitor().LoseChanges(true);
    AfterTheLastBlock([](Faults& faults) { faults.comeBack = Faults::ComeBack::Never; });
    Flash(Image(128));
    ASSERT_EQ(dialog_.DeviceCount(), 3);  // the charger is still listed as its last block left it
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
    EXPECT_EQ(dialog_.GetWatchMode(), CQuillmarDlg::kWatchCompletion);
}

TEST_F(CompletionWatchTest, ASuccessfulRunWaitsForTheDeviceThenCompletes) {
    Flash(Image(128));
    dialog_.OnTimer(kStatus);
    EXPECT_EQ(view_.Text(Control::StatusText), "Waitting...");
    EXPECT_EQ(view_.icons.back(), WindowIcon::Running);
    EXPECT_TRUE(dialog_.UpdateInProgress());

    // Still listed as its last block left it: it has not restarted yet.
    dialog_.OnTimer(kWatch);
    EXPECT_EQ(view_.Text(Control::StatusText), "Waitting...");
    EXPECT_EQ(dialog_.GetWatchMode(), CQuillmarDlg::kWatchCompletion);

    ASSERT_TRUE(TickUntilTheWatchEnds(10000));
    ASSERT_TRUE(trail_->backMs.has_value());
    EXPECT_EQ(view_.Text(Control::StatusText), "Upgrade completion!");
    EXPECT_TRUE(view_.IsVisible(Control::StatusText));
    EXPECT_EQ(view_.icons.back(), WindowIcon::Completed);
    EXPECT_EQ(dialog_.RunResultCode(), CQuillmarDlg::kCompleted);
    EXPECT_FALSE(dialog_.UpdateInProgress());
    EXPECT_EQ(dialog_.LastRunOutcome().phase, RunPhase::Completion);
    EXPECT_TRUE(Notes().empty());
}

// The operator takes longer than the charger's restart, and longer than the bound to leave, to
// close the box: the restart happened all the same, and the charger is back.
TEST_F(CompletionWatchTest, AChargerThatRestartedWhileTheSuccessBoxWasOpenCompletes) {
    sim_.Monitor().LoseChanges(true);
    view_.onMessage = [this](const RecordingView::Message& message) {
        if (message.caption == "Success") {
            clock_.Advance(kLeaveBoundMs + 2000);
        }
    };
    Flash(Image(128));
    ASSERT_TRUE(trail_->backMs.has_value());

    Tick();
    EXPECT_EQ(view_.Text(Control::StatusText), "Upgrade completion!");
    EXPECT_EQ(dialog_.RunResultCode(), CQuillmarDlg::kCompleted);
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
    sim_.Hid().Attach(
        1, sim::SimHidIdentity{.serialNumber = u"ZC9999999999", .location = device_->Location()},
        device_);
    dialog_.RefreshDeviceList();
    for (int tick = 0; tick < 5; ++tick) {
        dialog_.OnTimer(kWatch);
    }
    EXPECT_EQ(view_.Text(Control::StatusText), "Waitting...");
    EXPECT_TRUE(dialog_.UpdateInProgress());
    EXPECT_EQ(dialog_.RunResultCode(), CQuillmarDlg::kRunning);
    EXPECT_EQ(dialog_.WatchTickCount(), 10);
}

// Serial devices enough to fill the list leave the HID rows out of it: the watch takes that
// neither for the charger gone nor, once it is listed again, for the charger back.
TEST_F(CompletionWatchTest, AListFullOfSerialDevicesDoesNotHideTheChargerFromTheWatch) {
    AfterTheLastBlock([](Faults& faults) { faults.neverLeaves = true; });
    Flash(Image(128));
    for (std::size_t port = 0; port < kDeviceTableSize; ++port) {
        sim_.SerialPorts().AttachInMemory(sim::SimSerialIdentity{});
    }

    ASSERT_TRUE(TickUntilTheWatchEnds(kLeaveBoundMs + 1000));
    EXPECT_EQ(view_.Text(Control::StatusText),
              "the charger did not restart after the image was written");
    EXPECT_EQ(dialog_.RunResultCode(), CQuillmarDlg::kFailed);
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

// The status timer runs inside the nested loop of the failed run's Error box: the alarm sounds
// while the box is up, not only once it is closed.
TEST_F(CompletionWatchTest, TheAlarmSoundsWhileTheFailedRunsBoxIsUp) {
    device_->Faults().typeCheck = Faults::Reply::Nak;
    device_->Faults().typeCheckTimes = 2;
    std::size_t duringBox = 0;
    view_.onMessage = [&](const auto& message) {
        if (message.caption == "Error") {
            const std::size_t before = Notes().size();
            dialog_.OnTimer(kStatus);
            duringBox = Notes().size() - before;
        }
    };
    Flash(Image(64));
    ASSERT_EQ(dialog_.RunResultCode(), CQuillmarDlg::kFailed);
    EXPECT_EQ(duringBox, 2u) << "the two beeps of the alarm";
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
        if (device_->TypeChecks() == 1 && view_.Text(Control::StatusText) == "Upgrading ...") {
            view_.SetChecked(Control::SetSnAfterRun, true);
        }
    };
    const TestImage image = Image(640);
    Flash(image);
    EXPECT_TRUE(view_.messages.empty());
    EXPECT_EQ(view_.Text(Control::StatusText), "Waitting set SN!");
    EXPECT_EQ(dialog_.GetWatchMode(), CQuillmarDlg::kWatchSetSn);

    // SetSN starts once a tick has seen the charger back from its restart.
    ASSERT_TRUE(TickUntil([&] { return device_->TypeChecks() == 2; }, 10000));
    ASSERT_TRUE(trail_->backMs.has_value());
    ASSERT_EQ(view_.messages.size(), 1u);
    EXPECT_EQ(view_.messages[0].caption, "Success");
    EXPECT_FALSE(view_.IsChecked(Control::SetSnAfterRun));
    EXPECT_EQ(view_.Text(Control::StatusText), "Waitting...");
    EXPECT_EQ(device_->Body(), image.body);

    ASSERT_TRUE(TickUntilTheWatchEnds(10000));
    EXPECT_EQ(device_->TypeChecks(), 2);
    EXPECT_EQ(view_.Text(Control::StatusText), "Upgrade completion!");
    EXPECT_EQ(dialog_.RunResultCode(), CQuillmarDlg::kCompleted);
}

TEST_F(CompletionWatchTest, ASetSnArrivingDuringARunRunsAfterItsChargerIsBack) {
    int typeChecksAtPost = -1;
    view_.onPump = [&] {
        if (typeChecksAtPost < 0 && view_.Text(Control::StatusText) == "Upgrading ...") {
            typeChecksAtPost = device_->TypeChecks();
            dialog_.OnSetSn();
            EXPECT_EQ(device_->TypeChecks(), typeChecksAtPost);  // not inside this run
        }
    };
    Flash(Image(640));
    EXPECT_EQ(typeChecksAtPost, 1);
    // Run now, it would find the charger gone in the middle of its restart.
    EXPECT_EQ(device_->TypeChecks(), 1);

    ASSERT_TRUE(TickUntil([&] { return device_->TypeChecks() == 2; }, 10000));
    ASSERT_TRUE(trail_->backMs.has_value());
    EXPECT_TRUE(view_.SawStatus("Upgrade completion!"));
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

struct RestartTimingCase {
    const char* name;
    std::uint32_t listedAfterMs;  // how long the charger stays listed after its last reply
    bool eventsArrive;

    friend void PrintTo(const RestartTimingCase& c, std::ostream* os) { *os << c.name; }
};

class RestartTimingTest : public ::testing::TestWithParam<RestartTimingCase>,
                          public CompletionWatchBench {};

// The run completes once the charger is back from its restart, soon after it is listed again,
// and never while it is still listed as its last block left it.
TEST_P(RestartTimingTest, TheRunCompletesSoonAfterTheChargerIsBack) {
    const RestartTimingCase& param = GetParam();
    // From the data phase on: the restart after the type check, before, is the usual one.
    view_.onPump = [&] {
        if (view_.Text(Control::StatusText) == "Upgrading ...") {
            device_->Timing().listedAfterMs = param.listedAfterMs;
        }
    };
    sim_.Monitor().LoseChanges(!param.eventsArrive);
    Flash(Image(128));
    ASSERT_EQ(view_.Text(Control::StatusText), "Waitting...");

    ASSERT_TRUE(TickUntilTheWatchEnds(20000));
    ASSERT_TRUE(trail_->backMs.has_value())
        << "completed at " << clock_.NowMs() << " ms, before the charger was back";
    EXPECT_LE(clock_.NowMs() - *trail_->backMs, 500u);
    EXPECT_EQ(view_.Text(Control::StatusText), "Upgrade completion!");
    EXPECT_EQ(dialog_.RunResultCode(), CQuillmarDlg::kCompleted);
    EXPECT_FALSE(dialog_.UpdateInProgress());
    EXPECT_EQ(view_.icons.back(), WindowIcon::Completed);
}

INSTANTIATE_TEST_SUITE_P(
    Restarts, RestartTimingTest,
    ::testing::Values(RestartTimingCase{"at_once", 150, true},
                      RestartTimingCase{"at_once_without_events", 150, false},
                      RestartTimingCase{"three_seconds_after_its_last_reply", 3000, true},
                      RestartTimingCase{"three_seconds_late_without_events", 3000, false}),
    [](const auto& test) { return std::string(test.param.name); });

struct RestartFailureCase {
    const char* name;
    void (*fault)(Faults&);
    bool eventsArrive;
    std::uint64_t boundMs;  // from the last block
    const char* status;
    RunFailure failure;

    friend void PrintTo(const RestartFailureCase& c, std::ostream* os) { *os << c.name; }
};

class RestartFailureTest : public ::testing::TestWithParam<RestartFailureCase>,
                           public CompletionWatchBench {};

// A charger that does not restart, or is not back as itself, ends the watch as a failed run
// once the bound for it has passed, and not before.
TEST_P(RestartFailureTest, TheWatchEndsAsAFailedRunAtItsBound) {
    const RestartFailureCase& param = GetParam();
    sim_.Monitor().LoseChanges(!param.eventsArrive);
    AfterTheLastBlock(param.fault);
    Flash(Image(128));
    ASSERT_TRUE(trail_->lastBlockMs.has_value());
    const std::uint64_t lastBlock = *trail_->lastBlockMs;

    while (dialog_.GetWatchMode() != CQuillmarDlg::kWatchIdle &&
           clock_.NowMs() - lastBlock < param.boundMs + 5000) {
        ASSERT_EQ(view_.Text(Control::StatusText), "Waitting...");
        ASSERT_EQ(dialog_.RunResultCode(), CQuillmarDlg::kRunning);
        Tick();
    }
    const std::uint64_t waited = clock_.NowMs() - lastBlock;
    EXPECT_GE(waited, param.boundMs);
    EXPECT_LE(waited, param.boundMs + 500);
    EXPECT_EQ(dialog_.GetWatchMode(), CQuillmarDlg::kWatchIdle);
    EXPECT_EQ(view_.Text(Control::StatusText), param.status);
    EXPECT_TRUE(view_.IsVisible(Control::StatusText));
    EXPECT_EQ(dialog_.RunResultCode(), CQuillmarDlg::kFailed);
    EXPECT_FALSE(dialog_.UpdateInProgress());
    EXPECT_EQ(dialog_.LastRunOutcome().failure, param.failure);
    EXPECT_EQ(view_.icons.back(), WindowIcon::Failed);
    ASSERT_GE(Notes().size(), 2u);
    EXPECT_EQ(Notes()[0].frequencyHz, 532u);
    EXPECT_EQ(Notes()[1].frequencyHz, 987u);
    ASSERT_EQ(view_.messages.size(), 1u);  // the run's own "Success" box only
}

INSTANTIATE_TEST_SUITE_P(
    Endings, RestartFailureTest,
    ::testing::Values(
        RestartFailureCase{"never_leaves", [](Faults& faults) { faults.neverLeaves = true; }, false,
                           kLeaveBoundMs, "the charger did not restart after the image was written",
                           RunFailure::DidNotRestart},
        RestartFailureCase{"never_comes_back",
                           [](Faults& faults) { faults.comeBack = Faults::ComeBack::Never; }, true,
                           kComeBackTimeoutMs, "The device did not come back within 60 s",
                           RunFailure::NotBackAfterWrite},
        RestartFailureCase{"back_at_another_socket",
                           [](Faults& faults) { faults.comeBack = Faults::ComeBack::OtherSocket; },
                           false, kComeBackTimeoutMs, "The device did not come back within 60 s",
                           RunFailure::NotBackAfterWrite},
        RestartFailureCase{"back_with_another_serial_number",
                           [](Faults& faults) { faults.comeBack = Faults::ComeBack::OtherSerial; },
                           true, kComeBackTimeoutMs, "The device did not come back within 60 s",
                           RunFailure::NotBackAfterWrite}),
    [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace quillmar::testing
