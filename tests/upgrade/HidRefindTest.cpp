// A HID run that knows its device by serial number, as a station running chargers side by side
// does: it follows the device to wherever its restart put it, and never opens another one.

#include <gtest/gtest.h>

#include "UpgradeFixture.h"
#include "upgrade/HidRunIdentity.h"

namespace quillmar::testing {
namespace {

using Faults = sim::HidBootloaderFaults;

struct ComeBackCase {
    const char* name;
    HidRefind rule;
    Faults::ComeBack comeBack;
    bool written;
    const char* message;  // the run's box
    const char* reason;   // LastPortError() after a failure

    friend void PrintTo(const ComeBackCase& c, std::ostream* os) { *os << c.name; }
};

class HidRefindTest : public ::testing::TestWithParam<ComeBackCase>, public HidBench {};

TEST_P(HidRefindTest, FollowsItsSerialNumberAndNothingElse) {
    const ComeBackCase& param = GetParam();
    dialog_.SetHidRefind(param.rule);
    device_->Faults().comeBack = param.comeBack;
    const TestImage image = Image(200);

    Flash(image);

    ASSERT_FALSE(view_.messages.empty());
    EXPECT_EQ(view_.messages.back().text.substr(0, std::string(param.message).size()),
              param.message);
    if (param.written) {
        EXPECT_EQ(device_->Body(), image.body);
        EXPECT_NE(device_->CurrentIndex(), std::optional<std::size_t>(1));
        // The completion watch knows the device by the same rule.
        EXPECT_TRUE(dialog_.AwaitCompletion(2000));
        EXPECT_EQ(dialog_.RunResultCode(), CQuillmarDlg::kCompleted);
    } else {
        EXPECT_FALSE(device_->Complete());
        EXPECT_EQ(dialog_.LastPortError(), param.reason);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Ways, HidRefindTest,
    ::testing::Values(
        ComeBackCase{"by_list_row_a_moved_device_is_lost", HidRefind::ListRow,
                     Faults::ComeBack::OtherIndex, false, "8002: Error opening USB HID", ""},
        ComeBackCase{"by_serial_number_a_moved_device_is_followed", HidRefind::SerialNumber,
                     Faults::ComeBack::OtherIndex, true, "Upgrade completion! (", ""},
        ComeBackCase{"by_serial_number_another_serial_number_is_not_taken", HidRefind::SerialNumber,
                     Faults::ComeBack::OtherSerial, false, "8001: Error opening USB HID",
                     "no device with serial number ZC0000000001 is listed"}),
    [](const auto& test) { return std::string(test.param.name); });

// A second charger with the same serial number turns up while the run waits for its own: the
// run cannot tell which is its own and writes to neither.
TEST(HidRefindTwinTest, TwoDevicesWithTheRunsSerialNumberAreBothLeftAlone) {
    HidBench bench;
    bench.dialog_.SetHidRefind(HidRefind::SerialNumber);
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

    bench.Flash(bench.Image(200));
    bench.clock_.RemoveObserver(observer);

    ASSERT_FALSE(bench.view_.messages.empty());
    EXPECT_EQ(bench.view_.messages.back().text, "8001: Error opening USB HID");
    EXPECT_EQ(bench.dialog_.LastPortError(),
              "2 devices carry serial number ZC0000000001, so none of them can be told to be "
              "this run's");
    EXPECT_EQ(twin->TypeChecks() + twin->StartPackets(), 0);
    EXPECT_EQ(bench.device_->StartPackets(), 0);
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
