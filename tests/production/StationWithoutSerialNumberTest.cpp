// Chargers that cannot be told apart by serial number: without one, or twins with the same one.
// At sockets of their own they are units of their own, written side by side, each judged on its
// own return; where the system gives no sockets they are written one after the other, each
// known after its restart by what happened on the bus meanwhile.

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
    sim::SimDeviceRack::ChargerOptions ChargerGoneAfterBody() const {
        sim::SimDeviceRack::ChargerOptions options = Charger();
        options.faults.goneAfterBody = true;
        return options;
    }

    TestImage image_ = Image("image.bin", 640, ImageForm::WholeFileTripleDes);
};

// The second charger restarts later than the first, so that the first one's return comes while
// the second is still being waited for; in the last two cases the second never comes back.
TEST_F(StationWithoutSerialNumberTest, AtSocketsOfTheirOwnTheyAreWrittenSideBySide) {
    struct Case {
        const char* name;
        std::string serial;
        bool secondGone;
    };
    for (const Case& c : {Case{"no serial number", "", false}, Case{"twins", "ZC2411000501", false},
                          Case{"no serial number, one gone", "", true},
                          Case{"twins, one gone", "ZC2411000501", true}}) {
        SCOPED_TRACE(c.name);
        StationLog log;
        const auto first = rack_.PlugCharger(c.serial, Charger());
        sim::SimDeviceRack::ChargerOptions later = Charger();
        later.faults.goneAfterBody = c.secondGone;
        const auto second = rack_.PlugCharger(c.serial, later);
        second->Timing().listedAfterMs = 2000;
        const auto runner = Runner(image_, platform_);
        Station station(platform_, *runner, log, {.parallel = 2, .once = true});

        EXPECT_EQ(station.Run([] { return 0; }), Station::End::Done);

        EXPECT_EQ(log.mostAtOnce, 2) << "not written side by side";
        ASSERT_EQ(log.ended.size(), 2u);
        for (const StationLog::Unit& unit : log.ended) {
            const bool isSecond = unit.device.location == second->Location();
            EXPECT_EQ(unit.outcome.passed, !(isSecond && c.secondGone))
                << unit.device.location << ": " << unit.outcome.message << " "
                << unit.outcome.detail;
        }
        for (const auto& charger : {first, second}) {
            EXPECT_EQ(charger->CompletedTransfers(), 1);
            EXPECT_EQ(charger->Body(), image_.body);
            rack_.Unplug(charger);
        }
    }
}

// Where the system gives no sockets: one after the other, never side by side; the one that
// never comes back fails, the other passes, and --once ends.
TEST_F(StationWithoutSerialNumberTest, WithoutSocketsTheyAreWrittenOneAfterTheOther) {
    sim_.Hid().GiveLocations(false);
    const auto gone = rack_.PlugCharger("", ChargerGoneAfterBody());
    const std::string goneNode = "sim:hidraw" + std::to_string(gone->BusId());
    const auto back = rack_.PlugCharger("", Charger());
    const auto runner = Runner(image_, platform_);
    RunningStation station(clock_, platform_, *runner, log_, {.parallel = 2, .once = true});

    EXPECT_EQ(station.Ended(), Station::End::Done);

    EXPECT_EQ(log_.mostAtOnce, 1) << "written side by side";
    ASSERT_EQ(log_.EndedWith(""), 2);
    for (const StationLog::Unit& unit : log_.ended) {
        if (!unit.outcome.started) {
            continue;
        }
        if (unit.device.node == goneNode) {
            EXPECT_FALSE(unit.outcome.passed);
            EXPECT_EQ(unit.outcome.message, "The device did not come back within 10 s");
        } else {
            EXPECT_TRUE(unit.outcome.passed) << unit.outcome.message << " " << unit.outcome.detail;
        }
    }
    for (const auto& charger : {gone, back}) {
        EXPECT_EQ(charger->CompletedTransfers(), 1);
        EXPECT_EQ(charger->Body(), image_.body);
    }
}

// Another charger without a serial number plugged in while the first is being written, before
// its restart: it stays where it is, so the written one's return is told by its socket or, where
// the system gives none, by being the one new node. The unit passes, and the newcomer (not there
// at the start) is left alone under --once.
TEST_F(StationWithoutSerialNumberTest, ANewcomerBesideTheRestartIsNotTakenForIt) {
    for (const bool sockets : {true, false}) {
        SCOPED_TRACE(sockets ? "sockets" : "no sockets");
        sim_.Hid().GiveLocations(sockets);
        StationLog log;
        const auto written = rack_.PlugCharger("", Charger());
        std::shared_ptr<sim::SimHidBootloader> newcomer;
        log.onProgress = [&](const DeviceEntry&, int percent) {
            if (percent == 100 && !newcomer) {
                newcomer = rack_.PlugCharger("", Charger());
            }
        };
        const auto runner = Runner(image_, platform_);
        Station station(platform_, *runner, log, {.once = true});

        EXPECT_EQ(station.Run([] { return 0; }), Station::End::Done);

        ASSERT_NE(newcomer, nullptr);
        ASSERT_EQ(log.ended.size(), 1u);
        EXPECT_TRUE(log.ended[0].outcome.passed) << log.ended[0].outcome.message;
        EXPECT_EQ(written->Body(), image_.body);
        EXPECT_EQ(newcomer->TypeChecks(), 0);
        rack_.Unplug(written);
        rack_.Unplug(newcomer);
    }
}

// One at a time, a named charger restarting at another index moves the unnamed one behind it
// before its turn: the unnamed one is still the one at its socket, and --once writes it before
// it ends.
TEST_F(StationWithoutSerialNumberTest, OnceWritesOneWhoseIndexMovedBeforeItsTurn) {
    const auto named = rack_.PlugCharger("ZC0000000001", ChargerComingBack(ComeBack::OtherIndex));
    const auto unnamed = rack_.PlugCharger("", Charger());
    const auto runner = Runner(image_, platform_);
    RunningStation station(clock_, platform_, *runner, log_, {.parallel = 1, .once = true});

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
