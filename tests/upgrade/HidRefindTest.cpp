// A HID run that knows its device by serial number, as a station running chargers side by side
// does: it follows the device to wherever its restart put it, and never opens another one.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "TestRunHost.h"
#include "UpgradeFixture.h"
#include "upgrade/HidRun.h"
#include "upgrade/HidRunIdentity.h"

namespace quillmar::testing {
namespace {

using ::testing::HasSubstr;

using Faults = sim::HidBootloaderFaults;
using ::testing::EndsWith;
using ::testing::StartsWith;

// The charger of the bench written by a HidRun of its own, started on the charger's row.
RunOutcome RunOnCharger(HidBench& bench, HidRefind rule, const TestImage& file) {
    FirmwareImage image;
    if (LoadImageFile(file.path, TestKeys(), image).outcome != LoadOutcome::Good) {
        ADD_FAILURE() << "the test image does not load";
        return {};
    }
    const std::optional<RunTarget> target = ListedTarget(bench.platform_, "HID1", rule);
    if (!target) {
        ADD_FAILURE() << "the charger is not listed at HID1";
        return {};
    }
    TestRunHost host(bench.platform_);
    ChallengeSource challenges;
    return HidRun(bench.platform_, host, TestSettings(), challenges).Run(image, *target);
}

struct ComeBackCase {
    const char* name;
    HidRefind rule;
    Faults::ComeBack comeBack;
    bool written;
    const char* message;  // the run's last word
    int code;
    const char* reason;  // how the outcome's detail ends after a failure

    friend void PrintTo(const ComeBackCase& c, std::ostream* os) { *os << c.name; }
};

class HidRefindTest : public ::testing::TestWithParam<ComeBackCase>, public HidBench {};

TEST_P(HidRefindTest, FollowsItsSerialNumberAndNothingElse) {
    const ComeBackCase& param = GetParam();
    device_->Faults().comeBack = param.comeBack;
    const TestImage image = Image(200);

    const RunOutcome outcome = RunOnCharger(*this, param.rule, image);

    EXPECT_THAT(outcome.message, StartsWith(param.message));
    EXPECT_EQ(outcome.code, param.code);
    if (param.written) {
        EXPECT_TRUE(outcome.Written());
        EXPECT_EQ(device_->Body(), image.body);
        EXPECT_NE(device_->CurrentIndex(), std::optional<std::size_t>(1));
        EXPECT_TRUE(outcome.detail.empty());
    } else {
        EXPECT_FALSE(device_->Complete());
        EXPECT_THAT(outcome.detail, EndsWith(param.reason));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Ways, HidRefindTest,
    ::testing::Values(
        // Another maker's interface took the charger's index: the second attempt does not find
        // the charger listed there and leaves the index alone.
        ComeBackCase{"by_list_row_a_moved_device_is_lost", HidRefind::ListRow,
                     Faults::ComeBack::OtherIndex, false, "8001: Error opening USB HID", 8001,
                     "HID1 is not listed as it was"},
        ComeBackCase{"by_serial_number_a_moved_device_is_followed", HidRefind::SerialNumber,
                     Faults::ComeBack::OtherIndex, true, "Upgrade completion! (", 0, nullptr},
        ComeBackCase{"by_serial_number_another_serial_number_is_not_taken", HidRefind::SerialNumber,
                     Faults::ComeBack::OtherSerial, false, "8001: Error opening USB HID", 8001,
                     "no device with serial number ZC0000000001 is listed"}),
    [](const auto& test) { return std::string(test.param.name); });

// A second charger with the same serial number turns up while the run waits for its own: the
// run cannot tell which is its own and writes to neither.
TEST(HidRefindTwinTest, TwoDevicesWithTheRunsSerialNumberAreBothLeftAlone) {
    HidBench bench;
    auto twin = std::make_shared<sim::SimHidBootloader>(
        bench.clock_, sim::SimHidBootloader::Config{.deviceType = kChargerType,
                                                    .protocolWord = kTestProtocolWord,
                                                    .wireMask = kTestMask,
                                                    .faults = {}});
    bench.device_->Faults().comeBack = Faults::ComeBack::Never;
    // Plugged in while the first charger restarts: both carry the serial number now.
    const int observer = bench.clock_.AddObserver([&](std::uint64_t) {
        if (bench.device_->Restarts() == 1 && twin->BusId() == 0) {
            bench.device_->AttachTo(bench.sim_.Hid(), 1, sim::SimHidIdentity{});
            twin->AttachTo(bench.sim_.Hid(), 2, sim::SimHidIdentity{});
        }
    });

    const RunOutcome outcome = RunOnCharger(bench, HidRefind::SerialNumber, bench.Image(200));
    bench.clock_.RemoveObserver(observer);

    EXPECT_EQ(outcome.message, "8001: Error opening USB HID");
    EXPECT_THAT(outcome.detail,
                EndsWith("2 devices carry serial number ZC0000000001, so none of them can be "
                         "told to be this run's"));
    EXPECT_EQ(twin->TypeChecks() + twin->StartPackets(), 0);
    EXPECT_EQ(bench.device_->StartPackets(), 0);
}

// Where the system gives no sockets, a charger without a serial number is known by the node the
// run had open, and after its restart by being the one new node like it: beside another such
// charger the second attempt finds it and writes it; but when a second one arrives while it
// restarts, two new nodes are like it, and neither is opened.
TEST(HidRefindBlankTest, WithoutSocketsAChargerWithoutASerialNumberIsKnownByItsNode) {
    for (const bool newcomer : {false, true}) {
        SCOPED_TRACE(newcomer ? "another one arrives during its restart" : "another one beside it");
        HidBench bench;
        bench.sim_.Hid().GiveLocations(false);
        Faults faults;
        if (!newcomer) {
            faults.typeCheck = Faults::Reply::Nak;
            faults.typeCheckTimes = 1;
        }
        auto blank = std::make_shared<sim::SimHidBootloader>(
            bench.clock_, sim::SimHidBootloader::Config{.deviceType = kChargerType,
                                                        .protocolWord = kTestProtocolWord,
                                                        .wireMask = kTestMask,
                                                        .faults = faults});
        blank->AttachTo(bench.sim_.Hid(), 2, sim::SimHidIdentity{.serialNumber = u""});
        bench.sim_.Hid().Attach(sim::SimHidIdentity{.serialNumber = u""});
        bool arrived = false;
        const int observer = bench.clock_.AddObserver([&](std::uint64_t) {
            if (newcomer && !arrived && blank->Restarts() == 1 && !blank->CurrentIndex()) {
                arrived = true;
                bench.sim_.Hid().Attach(0, sim::SimHidIdentity{.serialNumber = u""});
            }
        });
        FirmwareImage image;
        const TestImage file = bench.Image(200);
        ASSERT_EQ(LoadImageFile(file.path, TestKeys(), image).outcome, LoadOutcome::Good);
        const std::optional<RunTarget> target = ListedTarget(bench.platform_, "HID2");
        ASSERT_TRUE(target.has_value());
        ASSERT_EQ(target->device.serialText, "");
        TestRunHost host(bench.platform_);
        ChallengeSource challenges;

        const RunOutcome outcome =
            HidRun(bench.platform_, host, TestSettings(), challenges).Run(image, *target);
        bench.clock_.RemoveObserver(observer);

        if (newcomer) {
            EXPECT_TRUE(arrived);
            EXPECT_EQ(outcome.message, "8001: Error opening USB HID");
            EXPECT_THAT(outcome.detail, HasSubstr("none of them can be told to be this run's"));
            EXPECT_EQ(blank->StartPackets(), 0) << "a device that cannot be told apart was opened";
        } else {
            EXPECT_TRUE(outcome.Written()) << outcome.detail;
            EXPECT_EQ(blank->Body(), file.body);
            EXPECT_EQ(blank->TypeChecks(), 2);
        }
    }
}

// With sockets, the same charger is told apart from the other one by where it is plugged in:
// the second attempt opens it at its socket and writes it.
TEST(HidRefindBlankTest, ASecondAttemptFindsAChargerWithoutASerialNumberAtItsSocket) {
    HidBench bench;
    auto blank = std::make_shared<sim::SimHidBootloader>(
        bench.clock_, sim::SimHidBootloader::Config{
                          .deviceType = kChargerType,
                          .protocolWord = kTestProtocolWord,
                          .wireMask = kTestMask,
                          .faults = {.typeCheck = Faults::Reply::Nak, .typeCheckTimes = 1}});
    blank->AttachTo(bench.sim_.Hid(), 2, sim::SimHidIdentity{.serialNumber = u""});
    // Another charger without a serial number takes the index in front of it meanwhile.
    bench.sim_.Hid().Attach(0, sim::SimHidIdentity{.serialNumber = u""});
    FirmwareImage image;
    const TestImage file = bench.Image(200);
    ASSERT_EQ(LoadImageFile(file.path, TestKeys(), image).outcome, LoadOutcome::Good);
    const std::optional<RunTarget> listed = ListedTarget(bench.platform_, "HID3");
    ASSERT_TRUE(listed.has_value());
    const RunTarget target{listed->device, HidRefind::Socket};
    TestRunHost host(bench.platform_);
    ChallengeSource challenges;

    const RunOutcome outcome =
        HidRun(bench.platform_, host, TestSettings(), challenges).Run(image, target);

    EXPECT_TRUE(outcome.Written()) << outcome.detail;
    EXPECT_EQ(blank->Body(), file.body);
    EXPECT_EQ(blank->TypeChecks(), 2);
}

TEST(HidRunIdentityTest, ByListRowEveryTextCountsBySerialNumberOnlyTheSerialNumber) {
    const DeviceEntry own{"Tarvo Zentaris Charger", "ZC1", "HID1"};
    struct Case {
        DeviceEntry row;
        bool byListRow;
        bool bySerialNumber;
    };
    const Case cases[] = {
        {{"Tarvo Zentaris Charger", "ZC1", "HID1"}, true, true},
        {{"Tarvo Zentaris Charger", "ZC1", "HID2"}, false, true},
        {{"Tarvo Bootloader", "ZC1", "HID1"}, false, true},
        {{"Tarvo Zentaris Charger", "ZC2", "HID1"}, false, false},
        {{"Tarvo Zentaris Charger", "ZC1", "/dev/ttyACM0"}, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsRunDevice(HidRefind::ListRow, own, c.row), c.byListRow) << c.row.portText;
        EXPECT_EQ(IsRunDevice(HidRefind::SerialNumber, own, c.row), c.bySerialNumber)
            << c.row.typeText << " " << c.row.serialText << " " << c.row.portText;
    }
    // A device without a serial number cannot be known by one.
    const DeviceEntry anonymous{"Tarvo Zentaris Charger", "", "HID1"};
    EXPECT_FALSE(IsRunDevice(HidRefind::SerialNumber, anonymous, anonymous));
}

}  // namespace
}  // namespace quillmar::testing
