// What a run says it did, against what the device went through: a device that may hold part
// of the image is never reported as untouched, and a stop sends nothing further.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "ReceivedBytes.h"
#include "SerialFixture.h"
#include "TestRunHost.h"
#include "upgrade/HidRun.h"
#include "upgrade/SerialRun.h"

namespace quillmar::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// An ESC in memory and a charger at HID index 0, each written by a run of its own through a
// host that lets a case act before a block or ask for a stop.
class OutcomeBench {
public:
    OutcomeBench() {
        esc = std::make_shared<sim::SimSerialBootloader>(
            clock, sim::SimSerialBootloader::Config{
                       .deviceType = kEscType, .wireMask = kTestMask, .faults = {}});
        escBytes = std::make_shared<ReceivedBytes>(clock, esc);
        escId = sim.SerialPorts().AttachInMemory({}, escBytes);
        charger = std::make_shared<sim::SimHidBootloader>(
            clock, sim::SimHidBootloader::Config{.deviceType = kChargerType,
                                                 .protocolWord = kTestProtocolWord,
                                                 .wireMask = kTestMask,
                                                 .faults = {}});
        charger->AttachTo(sim.Hid(), 0, sim::SimHidIdentity{});
    }

    // 1000 bytes: 62 blocks of 16 and a short one.
    RunOutcome RunEsc() {
        const std::optional<RunTarget> target =
            ListedTarget(platform, sim.SerialPorts().PortText(escId));
        FirmwareImage image;
        if (!target ||
            !Load(MakeImageFile(dir, "esc.bin", 1000, kEscType, 0, ImageForm::WholeFileTripleDes,
                                FirmwareImage::kEscSignature),
                  image)) {
            return {};
        }
        return SerialRun(platform, host, TestSettings()).Run(image, *target);
    }
    // 1000 bytes: 16 blocks of 64.
    RunOutcome RunCharger() {
        const std::optional<RunTarget> target = ListedTarget(platform, "HID0");
        FirmwareImage image;
        if (!target || !Load(MakeImageFile(dir, "charger.bin", 1000, kChargerType, 0), image)) {
            return {};
        }
        ChallengeSource challenges;
        return HidRun(platform, host, TestSettings(), challenges).Run(image, *target);
    }
    // A stop asked for once `asked` answers true; what the devices had been sent by then is
    // kept.
    void StopWhen(std::function<bool()> asked) {
        host.stopWhen = [this, asked = std::move(asked)] {
            if (!stopped && asked()) {
                stopped = true;
                escBytesAtStop = escBytes->Log().size();
                chargerTypeChecksAtStop = charger->TypeChecks();
                chargerStartsAtStop = charger->StartPackets();
            }
            return stopped;
        };
    }

    static bool Load(const TestImage& file, FirmwareImage& image) {
        const bool good = LoadImageFile(file.path, TestKeys(), image).outcome == LoadOutcome::Good;
        EXPECT_TRUE(good) << "the test image does not load";
        return good;
    }

    TempDir dir;
    VirtualClock clock;
    sim::SimPlatform sim{clock, RealSerialPorts()};
    Platform platform = sim.Get();
    TestRunHost host{platform};
    std::shared_ptr<sim::SimSerialBootloader> esc;
    std::shared_ptr<ReceivedBytes> escBytes;
    int escId = 0;
    std::shared_ptr<sim::SimHidBootloader> charger;
    bool stopped = false;
    std::size_t escBytesAtStop = 0;
    int chargerTypeChecksAtStop = 0;
    int chargerStartsAtStop = 0;
};

struct OutcomeCase {
    const char* name;
    RunOutcome (*run)(OutcomeBench& bench);
    RunFailure failure;
    int code;
    const char* message;
    RunPhase phase;
    std::uint32_t blocks;
    std::uint32_t blocksSent;
    bool partialImage;
    int attempts;
    const char* detailStart;  // the attempt, and for HID the device
    const char* detailHas;    // what went wrong in it
};
void PrintTo(const OutcomeCase& c, std::ostream* out) {
    *out << c.name;
}

class RunOutcomeTest : public ::testing::TestWithParam<OutcomeCase> {};

TEST_P(RunOutcomeTest, SaysHowFarTheDeviceGot) {
    const OutcomeCase& param = GetParam();
    OutcomeBench bench;
    const RunOutcome outcome = param.run(bench);
    ASSERT_FALSE(bench.host.spun) << "the run went round and round without its clock moving";

    EXPECT_EQ(outcome.failure, param.failure);
    EXPECT_EQ(outcome.code, param.code);
    EXPECT_EQ(outcome.message, param.message);
    EXPECT_EQ(PhaseName(outcome.phase), PhaseName(param.phase));
    EXPECT_EQ(outcome.blocks, param.blocks);
    EXPECT_EQ(outcome.blocksSent, param.blocksSent);
    EXPECT_EQ(outcome.partialImage, param.partialImage);
    EXPECT_EQ(outcome.attempts, param.attempts);
    EXPECT_THAT(outcome.detail, StartsWith(param.detailStart));
    EXPECT_THAT(outcome.detail, HasSubstr(param.detailHas));
    EXPECT_FALSE(bench.esc->Complete());
    EXPECT_FALSE(bench.charger->Complete());
    if (bench.stopped) {
        EXPECT_EQ(bench.escBytes->Log().size(), bench.escBytesAtStop) << "sent after the stop";
        EXPECT_EQ(bench.charger->TypeChecks(), bench.chargerTypeChecksAtStop);
        EXPECT_EQ(bench.charger->StartPackets(), bench.chargerStartsAtStop);
    }
    if (!param.partialImage) {
        // Nothing of the body reached either device.
        EXPECT_EQ(bench.esc->BlocksAccepted(), 0);
        EXPECT_TRUE(bench.charger->WireBytes().empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Endings, RunOutcomeTest,
    ::testing::Values(
        // Pulled out at 40 %: block 25 of 63 cannot be written, and the retry cannot open the
        // port any more.
        OutcomeCase{"esc_pulled_out_at_40_percent",
                    [](OutcomeBench& bench) {
                        bench.host.beforeBlock = [&bench](std::uint32_t block) {
                            if (block == 25) {
                                bench.sim.SerialPorts().Detach(bench.escId);
                            }
                        };
                        return bench.RunEsc();
                    },
                    RunFailure::OpenFailed, 0, "Error opening COM port", RunPhase::Data, 63, 25,
                    true, 2, "attempt 2/7: ", "no such simulated port"},
        // The ESC lost its power after block 29: block 30 goes unanswered, and so does every
        // wake sequence of the retries.
        OutcomeCase{"esc_silent_after_30_blocks",
                    [](OutcomeBench& bench) {
                        bench.host.beforeBlock = [&bench](std::uint32_t block) {
                            if (block == 30) {
                                bench.escBytes->Silence();
                            }
                        };
                        return bench.RunEsc();
                    },
                    RunFailure::DeviceNotFound, 0, "Device not found.", RunPhase::Data, 63, 30,
                    true, 7, "attempt 7/7: ", "wake sequence"},
        // Stopped after the first characters of the type-check record.
        OutcomeCase{"esc_stopped_while_connecting",
                    [](OutcomeBench& bench) {
                        bench.StopWhen([&bench] { return bench.escBytes->Log().size() >= 3; });
                        return bench.RunEsc();
                    },
                    RunFailure::Stopped, 0, "", RunPhase::TypeCheck, 63, 0, false, 1,
                    "attempt 1/7: ", "stopped on request"},
        // Stopped while the charger restarts after its type check.
        OutcomeCase{"charger_stopped_while_connecting",
                    [](OutcomeBench& bench) {
                        bench.StopWhen([&bench] { return bench.charger->Restarts() >= 1; });
                        return bench.RunCharger();
                    },
                    RunFailure::Stopped, 0, "", RunPhase::Start, 16, 0, false, 1,
                    "attempt 1/2, HID0 (S/N ZC0000000001) at 1-1: ", "stopped on request"},
        // Unplugged before block 6 of 16; the second attempt finds no device to open.
        OutcomeCase{"charger_unplugged_mid_body",
                    [](OutcomeBench& bench) {
                        bench.host.beforeBlock = [&bench](std::uint32_t block) {
                            if (block == 6) {
                                bench.sim.Hid().Detach(bench.charger->BusId());
                            }
                        };
                        return bench.RunCharger();
                    },
                    RunFailure::OpenFailed, 8001, "8001: Error opening USB HID", RunPhase::Data, 16,
                    6, true, 2, "attempt 2/2, HID0 (S/N ZC0000000001) at 1-1: ",
                    "HID0 is not listed as it was"},
        // No report can be written at all: each step counts as unanswered, and what is said is
        // the write that failed, not a read that followed it.
        OutcomeCase{"charger_every_write_fails",
                    [](OutcomeBench& bench) {
                        bench.sim.Hid().SlowWrites({.delayMs = 0, .fails = true, .times = -1});
                        return bench.RunCharger();
                    },
                    RunFailure::NoStartReply, 1001, "1001: Error communication.\n", RunPhase::Start,
                    16, 0, false, 2, "attempt 2/2, HID0 (S/N ZC0000000001) at 1-1: ",
                    "start packet: write sim:hidraw"},
        // Block 2 is never answered: the wait is named by its whole 2000 ms, not by the slice
        // it was waited in.
        OutcomeCase{"charger_silent_on_block_2",
                    [](OutcomeBench& bench) {
                        bench.charger->Faults().block = sim::HidBootloaderFaults::Reply::Silence;
                        bench.charger->Faults().blockIndex = 2;
                        bench.charger->Faults().blockTimes = -1;
                        return bench.RunCharger();
                    },
                    RunFailure::NoBlockReply, 1008, "1008: Error communication.\n", RunPhase::Data,
                    16, 2, true, 2,
                    "attempt 2/2, HID0 (S/N ZC0000000001) at 1-1: ", ": no report within 2000 ms"},
        // The charger stops taking reports at block 3 (a write that never ends); a stop asked
        // for half a second later ends the run without waiting for the write.
        OutcomeCase{"charger_stalled_write_stopped",
                    [](OutcomeBench& bench) {
                        std::uint64_t stalledAt = 0;
                        bench.host.beforeBlock = [&bench, &stalledAt](std::uint32_t block) {
                            if (block == 3) {
                                stalledAt = bench.clock.NowMs();
                                bench.sim.Hid().SlowWrites(
                                    {.delayMs = 24 * 3600 * 1000, .fails = false, .times = 1});
                            }
                        };
                        bench.StopWhen([&bench, &stalledAt] {
                            return stalledAt != 0 && bench.clock.NowMs() > stalledAt + 500;
                        });
                        return bench.RunCharger();
                    },
                    RunFailure::Stopped, 0, "", RunPhase::Data, 16, 3, true, 1,
                    "attempt 1/2, HID0 (S/N ZC0000000001) at 1-1: ", "stopped on request"}),
    [](const ::testing::TestParamInfo<OutcomeCase>& test) { return test.param.name; });

}  // namespace
}  // namespace quillmar::testing
