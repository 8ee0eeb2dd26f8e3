// A written charger's unit ends with its restart: it passes once the charger left the bus and
// came back at its socket, and fails when it never leaves, never comes back, comes back
// elsewhere or is pulled out meanwhile.

#include <gtest/gtest.h>

#include <functional>

#include "StationFixture.h"

namespace quillmar::testing {
namespace {

using ComeBack = sim::HidBootloaderFaults::ComeBack;

class StationRestartTest : public ::testing::Test, public StationBench {
protected:
    TestImage image_ = Image("image.bin", 640, ImageForm::WholeFileTripleDes);
};

// Each fault is set as the body's first block goes out, so that it concerns the restart after the
// last block and not the one after the type check.
TEST_F(StationRestartTest, AUnitPassesOnlyOnItsChargersReturnAtItsSocket) {
    struct Case {
        const char* name;
        std::function<void(sim::SimHidBootloader&)> fault;
        bool passes;
        RunFailure failure;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"never comes back", [](auto& c) { c.Faults().goneAfterBody = true; }, false,
         RunFailure::NotBackAfterWrite, "The device did not come back within 10 s"},
        {"never leaves", [](auto& c) { c.Faults().neverLeaves = true; }, false,
         RunFailure::DidNotRestart, "the charger did not restart after the image was written"},
        {"comes back at another socket",
         [](auto& c) { c.Faults().comeBack = ComeBack::OtherSocket; }, false,
         RunFailure::NotBackAfterWrite, "The device did not come back within 10 s"},
        {"restarts 3 s after its last reply", [](auto& c) { c.Timing().listedAfterMs = 3000; },
         true, RunFailure::None, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StationLog log;
        const auto charger = rack_.PlugCharger("ZC0000000001", Charger());
        bool faulty = false;  // on the unit's thread alone
        log.onProgress = [&](const DeviceEntry&, int) {
            if (!faulty) {
                faulty = true;
                c.fault(*charger);
            }
        };
        const auto runner = Runner(image_, platform_);
        Station station(platform_, *runner, log, {.parallel = 2, .once = true});

        EXPECT_EQ(station.Run([] { return 0; }), Station::End::Done);

        ASSERT_EQ(log.ended.size(), 1u);
        const UnitOutcome& outcome = log.ended[0].outcome;
        EXPECT_EQ(outcome.passed, c.passes) << outcome.message << " " << outcome.detail;
        EXPECT_EQ(outcome.run.failure, c.failure);
        if (!c.passes) {
            EXPECT_EQ(outcome.message, c.message);
        }
        EXPECT_EQ(charger->CompletedTransfers(), 1);
        EXPECT_EQ(charger->Body(), image_.body);
        rack_.Unplug(charger);
    }
}

// Pulled out after its last block, before it left the bus or while it was off it for its
// restart: the unit fails as not back, and a charger plugged in at that socket afterwards is a
// new unit, written.
TEST_F(StationRestartTest, AChargerUnpluggedDuringItsRestartIsUnpluggedAndItsSocketIsWrittenAgain) {
    for (const std::uint32_t unplugAfterMs : {50u, 500u}) {
        SCOPED_TRACE("unplugged " + std::to_string(unplugAfterMs) + " ms after its last block");
        StationLog log;
        const auto pulled = rack_.PlugCharger("ZC0000000001", Charger());
        const std::string socket = pulled->Location();
        log.onProgress = [&](const DeviceEntry&, int percent) {
            if (percent == 100) {
                sim_.Hid().Timeline().At(clock_.NowMs() + unplugAfterMs,
                                         [&] { rack_.Unplug(pulled); });
            }
        };
        const auto runner = Runner(image_, platform_);
        RunningStation station(clock_, platform_, *runner, log, {.parallel = 1});
        ASSERT_TRUE(log.WaitUntil([&] { return log.EndedWith("ZC0000000001") == 1; }));
        AwaitStationWaiting();
        sim::SimDeviceRack::ChargerOptions atItsSocket = Charger();
        atItsSocket.location = socket;
        const auto next = rack_.PlugCharger("ZC0000000001", atItsSocket);
        LookAgain();
        ASSERT_TRUE(log.WaitUntil([&] { return log.EndedWith("ZC0000000001") == 2; }));
        LookAgain(3);

        EXPECT_EQ(station.Stop(), Station::End::Stopped);
        EXPECT_EQ(log.EndedWith("ZC0000000001"), 2);
        const UnitOutcome& gone = log.ended.at(0).outcome;
        EXPECT_FALSE(gone.passed);
        EXPECT_EQ(gone.run.failure, RunFailure::NotBackAfterWrite);
        EXPECT_EQ(pulled->Body(), image_.body);
        EXPECT_TRUE(log.ended.back().outcome.passed) << log.ended.back().outcome.message;
        EXPECT_EQ(next->Location(), socket);
        EXPECT_EQ(next->CompletedTransfers(), 1);
        EXPECT_EQ(next->Body(), image_.body);
        rack_.Unplug(next);
    }
}

}  // namespace
}  // namespace quillmar::testing
