// Chargers that give no serial number: after a restart nothing but their kind and interface
// index tells one from another, and indexes move whenever a device restarts. The station
// writes such a charger only while it is the only one attached, never passes one on another's
// return, and --once counts them by kind, wherever their indexes went.

#include <gtest/gtest.h>

#include "StationFixture.h"

namespace quillmar::testing {
namespace {

using ComeBack = sim::HidBootloaderFaults::ComeBack;

class StationWithoutSerialNumberTest : public ::testing::Test, public StationBench {
protected:
    sim::SimDeviceRack::ChargerOptions ChargerComingBack(ComeBack comeBack) const {
        sim::SimDeviceRack::ChargerOptions options = Charger();
        options.faults.comeBack = comeBack;
        return options;
    }

    TestImage image_ = Image("image.bin", 640, ImageForm::WholeFileTripleDes);
};

// Two chargers without a serial number at the start, the first of which would never come back
// from its restart: were it written, the second would be taken for it. Neither is written, and
// the operator hears why once; once the first is unplugged the second, now at the first one's
// index, is written, and --once ends.
TEST_F(StationWithoutSerialNumberTest, TwoAreLeftAloneUntilOneIsUnpluggedAndOnceWritesTheOther) {
    const auto first = rack_.PlugCharger("", ChargerComingBack(ComeBack::Never));
    const auto second = rack_.PlugCharger("", Charger());
    const auto runner = Runner(image_, platform_);
    RunningStation station(clock_, platform_, *runner, log_, {.parallel = 2, .once = true});
    LookAgain(3);
    {
        const std::lock_guard lock(log_.mutex_);
        EXPECT_TRUE(log_.started.empty());
    }

    rack_.Unplug(first);
    clock_.Advance(StationOptions{}.listEveryMs);  // its next look, after which it ends

    EXPECT_EQ(station.Ended(), Station::End::Done);
    EXPECT_EQ(log_.notes, std::vector<std::string>{
                              "2 devices without a serial number are attached (HID0, HID1): the "
                              "station cannot tell them apart after their restart and writes "
                              "none of them until only one is plugged in"});
    EXPECT_EQ(first->TypeChecks(), 0);
    ASSERT_EQ(log_.ended.size(), 1u);
    EXPECT_EQ(log_.ended[0].device.portText, "HID0");
    EXPECT_TRUE(log_.ended[0].outcome.passed) << log_.ended[0].outcome.message;
    EXPECT_EQ(second->CompletedTransfers(), 1);
    EXPECT_EQ(second->Body(), image_.body);
}

// Another charger without a serial number plugged in while the first is being written: when the
// written one is listed again, it cannot be told from the newcomer. The unit fails, with the
// image written, and the newcomer (not there at the start) is left alone.
TEST_F(StationWithoutSerialNumberTest, AReturnThatCannotBeToldApartIsRecordedAsFailed) {
    const auto written = rack_.PlugCharger("", Charger());
    std::shared_ptr<sim::SimHidBootloader> newcomer;
    log_.onProgress = [&](const DeviceEntry&, int percent) {
        if (percent == 100 && !newcomer) {
            newcomer = rack_.PlugCharger("", Charger());
        }
    };
    const auto runner = Runner(image_, platform_);
    Station station(platform_, *runner, log_, {.once = true});

    EXPECT_EQ(station.Run([] { return 0; }), Station::End::Done);

    ASSERT_NE(newcomer, nullptr);
    ASSERT_EQ(log_.ended.size(), 1u);
    const UnitOutcome& outcome = log_.ended[0].outcome;
    EXPECT_FALSE(outcome.passed);
    EXPECT_EQ(outcome.message,
              "The image was written, but the device cannot be told apart after its restart");
    EXPECT_NE(outcome.detail.find("HID1"), std::string::npos) << outcome.detail;
    EXPECT_NE(outcome.run.phase, RunPhase::Completion);
    EXPECT_EQ(written->Body(), image_.body);
    EXPECT_EQ(newcomer->TypeChecks(), 0);
}

// A named charger restarting at another index moves the unnamed one behind it before its turn:
// the unnamed one is still the one listed at the start, and --once writes it before it ends.
TEST_F(StationWithoutSerialNumberTest, OnceWritesOneWhoseIndexMovedBeforeItsTurn) {
    const auto named = rack_.PlugCharger("ZC0000000001", ChargerComingBack(ComeBack::OtherIndex));
    const auto unnamed = rack_.PlugCharger("", Charger());
    const auto runner = Runner(image_, platform_);
    RunningStation station(clock_, platform_, *runner, log_, {.parallel = 2, .once = true});

    EXPECT_EQ(station.Ended(), Station::End::Done);

    ASSERT_EQ(log_.ended.size(), 2u);
    for (const StationLog::Unit& unit : log_.ended) {
        EXPECT_TRUE(unit.outcome.passed)
            << unit.device.portText << ": " << unit.outcome.message << " " << unit.outcome.detail;
    }
    EXPECT_NE(log_.ended[1].device.portText, "HID1") << "the unnamed charger did not move";
    EXPECT_EQ(named->Body(), image_.body);
    EXPECT_EQ(unnamed->Body(), image_.body);
}

// An unnamed charger that came back from its restart at another index (behind another maker's
// interface, where its own run does not look for it) is still the one device without a serial
// number attached: --once ends after its one unit, and a station that goes on does not write it
// again until it is unplugged.
TEST_F(StationWithoutSerialNumberTest, OneThatMovedIsWrittenOnceUntilItIsUnplugged) {
    for (const bool once : {true, false}) {
        SCOPED_TRACE(once ? "--once" : "going on");
        StationLog log;
        const auto moving = rack_.PlugCharger("", ChargerComingBack(ComeBack::OtherIndex));
        const auto runner = Runner(image_, platform_);
        RunningStation station(clock_, platform_, *runner, log, {.once = once});
        ASSERT_TRUE(log.WaitUntil([&] { return log.ended.size() == 1; }));
        if (once) {
            EXPECT_EQ(station.Ended(), Station::End::Done);
            EXPECT_EQ(log.ended.size(), 1u);
            rack_.Unplug(moving);
            continue;
        }
        LookAgain(3);
        {
            const std::lock_guard lock(log.mutex_);
            EXPECT_EQ(log.started.size(), 1u) << "written again while it stayed plugged in";
        }
        rack_.Unplug(moving);
        LookAgain();
        const auto again = rack_.PlugCharger("", Charger());
        LookAgain();
        ASSERT_TRUE(log.WaitUntil([&] { return log.ended.size() == 2; }));
        EXPECT_EQ(station.Stop(), Station::End::Stopped);
        EXPECT_EQ(moving->TypeChecks(), 1);
        EXPECT_TRUE(log.ended[1].outcome.passed) << log.ended[1].outcome.message;
        EXPECT_EQ(again->Body(), image_.body);
    }
}

}  // namespace
}  // namespace quillmar::testing
