#include <gtest/gtest.h>

#include <string>

#include "support/RunCommand.h"
#include "support/TestFiles.h"

namespace quillmar {
namespace {

using testing::RunCommand;
using testing::TempDir;

// The simulated bench with devices that refuse to open as they do without the udev rules.
class DeviceAccessTest : public ::testing::Test {
protected:
    testing::CommandResult Cli(const std::string& arguments) {
        return RunCommand(std::string(QUILLMAR_CLI_PATH) + " --simulate " + arguments);
    }
    std::string ChargerImage() {
        const std::string body = dir_.File("body.raw");
        testing::WriteFile(body, testing::RandomBytes(512, 3));
        const std::string path = dir_.File("charger.bin");
        const auto pack = Cli("pack --body '" + body + "' -o '" + path +
                              "' --form aes-header --signature 'Tarvo Zentaris' --device-type 1");
        EXPECT_EQ(pack.status, 0) << pack.errors;
        return path;
    }

    TempDir dir_;
};

TEST_F(DeviceAccessTest, ListSaysHowManyMakerDevicesItCouldNotOpenAndWhy) {
    const auto result = Cli("--simulate-fault charger-locked list");
    ASSERT_EQ(result.status, 0) << result.errors;
    EXPECT_EQ(result.output.find("HID"), std::string::npos) << result.output;
    EXPECT_NE(result.errors.find("1 maker device could not be opened"), std::string::npos)
        << result.errors;
    EXPECT_NE(result.errors.find("Permission denied"), std::string::npos) << result.errors;
    EXPECT_NE(result.errors.find("\"Device permissions on Linux\" in the README"),
              std::string::npos)
        << result.errors;
}

TEST_F(DeviceAccessTest, ListStaysQuietWhenEveryDeviceOpens) {
    const auto result = Cli("list");
    ASSERT_EQ(result.status, 0) << result.errors;
    EXPECT_EQ(result.errors, "");
}

TEST_F(DeviceAccessTest, DeviceNotFoundInFlashCarriesTheSameHint) {
    const auto result = Cli("--simulate-fault charger-locked --simulate-fault esc-absent flash '" +
                            ChargerImage() + "'");
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(result.errors.starts_with("Device not found!\n")) << result.errors;
    EXPECT_NE(result.errors.find("Permission denied"), std::string::npos) << result.errors;
    EXPECT_NE(result.errors.find("Device permissions on Linux"), std::string::npos)
        << result.errors;
}

TEST_F(DeviceAccessTest, ARefusedSerialPortGivesThePathTheReasonAndTheWayOut) {
    const std::string body = dir_.File("esc.raw");
    testing::WriteFile(body, testing::RandomBytes(512, 4));
    const std::string image = dir_.File("esc.bin");
    ASSERT_EQ(Cli("pack --body '" + body + "' -o '" + image +
                  "' --form whole-file --signature 'Tarvo ESC' --device-type 2")
                  .status,
              0);

    const auto result =
        Cli("--simulate-fault esc-locked flash '" + image + "' --port ZE2409000042");

    EXPECT_EQ(result.status, 1);
    const std::size_t box =
        result.errors.find("Error opening COM port\nattempt 1/7: cannot open /dev/pts/");
    ASSERT_NE(box, std::string::npos) << result.errors;
    EXPECT_NE(result.errors.find(": Permission denied\nthe udev rules", box), std::string::npos)
        << result.errors;
}

TEST_F(DeviceAccessTest, ALockedChargerNamedByPortIsExplainedToo) {
    const auto result =
        Cli("--simulate-fault charger-locked flash '" + ChargerImage() + "' --port HID1");
    EXPECT_EQ(result.status, 2);
    EXPECT_NE(result.errors.find("Permission denied"), std::string::npos) << result.errors;
}

}  // namespace
}  // namespace quillmar
