#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <regex>
#include <string>

#include "support/CliInProcess.h"
#include "support/TestFiles.h"

namespace quillmar {
namespace {

using testing::TempDir;

// The simulated bench with devices that refuse to open as they do without the udev rules.
class DeviceAccessTest : public ::testing::Test {
protected:
    // quillmar-cli --simulate ARGUMENTS, in process.
    testing::CommandResult Cli(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), "--simulate");
        return cli_.Run(arguments);
    }
    std::string ChargerImage() {
        const std::string body = dir_.File("body.raw");
        testing::WriteFile(body, testing::RandomBytes(512, 3));
        const std::string path = dir_.File("charger.bin");
        const auto pack = Cli({"pack", "--body", body, "-o", path, "--form", "aes-header",
                               "--signature", "Tarvo Zentaris", "--device-type", "1"});
        EXPECT_EQ(pack.status, 0) << pack.errors;
        return path;
    }

    testing::CliInProcess cli_;
    TempDir dir_;
};

TEST_F(DeviceAccessTest, ListSaysHowManyMakerDevicesItCouldNotOpenAndWhy) {
    const auto result = Cli({"--simulate-fault", "charger-locked", "list"});
    ASSERT_EQ(result.status, 0) << result.errors;
    EXPECT_EQ(result.output.find("HID"), std::string::npos) << result.output;
    EXPECT_NE(result.errors.find("1 maker device could not be opened"), std::string::npos)
        << result.errors;
    EXPECT_NE(result.errors.find("Permission denied"), std::string::npos) << result.errors;
    EXPECT_NE(result.errors.find("\"Device permissions on Linux\" in the README"),
              std::string::npos)
        << result.errors;
}

// An ESC whose port refuses the user is listed with or without --all, and counted and
// explained like a charger that does not open.
TEST_F(DeviceAccessTest, AnEscThatDoesNotOpenIsListedCountedAndExplained) {
    for (const std::vector<std::string>& list :
         {std::vector<std::string>{"list"}, std::vector<std::string>{"list", "--all"}}) {
        SCOPED_TRACE(::testing::PrintToString(list));
        std::vector<std::string> arguments{"--simulate-fault", "esc-locked"};
        arguments.insert(arguments.end(), list.begin(), list.end());
        const auto result = Cli(arguments);
        ASSERT_EQ(result.status, 0) << result.errors;
        EXPECT_NE(result.output.find("S/N:ZE2409000042"), std::string::npos) << result.output;
        EXPECT_NE(result.errors.find("1 maker device could not be opened"), std::string::npos)
            << result.errors;
        EXPECT_NE(result.errors.find("Permission denied"), std::string::npos) << result.errors;

        arguments.insert(arguments.begin(), "--json");
        const auto json = Cli(arguments);
        ASSERT_EQ(json.status, 0) << json.errors;
        const auto document = nlohmann::json::parse(json.output);
        ASSERT_EQ(document.at("unopened").size(), 1u) << json.output;
        const auto& unopened = document.at("unopened").at(0);
        EXPECT_TRUE(unopened.at("listed").get<bool>());
        EXPECT_NE(unopened.at("reason").get<std::string>().find("Permission denied"),
                  std::string::npos);
        EXPECT_EQ(document.at("devices").size(), 2u) << json.output;
    }
}

// The hint works as written: the rules file it names is there, and it says how to load the
// rules and what a user who is not at the seat needs.
TEST_F(DeviceAccessTest, ThePermissionHintNamesARulesFileThatIsThere) {
    const auto result = Cli({"--simulate-fault", "charger-locked", "list"});
    std::smatch rules;
    ASSERT_TRUE(std::regex_search(result.errors, rules, std::regex("(/[^ ]*/70-quillmar\\.rules)")))
        << result.errors;
    EXPECT_TRUE(std::filesystem::is_regular_file(rules[1].str())) << rules[1];
    EXPECT_NE(result.errors.find("udevadm control --reload-rules"), std::string::npos)
        << result.errors;
    EXPECT_NE(result.errors.find("dialout"), std::string::npos) << result.errors;
}

TEST_F(DeviceAccessTest, ListStaysQuietWhenEveryDeviceOpens) {
    const auto result = Cli({"list"});
    ASSERT_EQ(result.status, 0) << result.errors;
    EXPECT_EQ(result.errors, "");
}

TEST_F(DeviceAccessTest, DeviceNotFoundInFlashCarriesTheSameHint) {
    const auto result = Cli({"--simulate-fault", "charger-locked", "--simulate-fault", "esc-absent",
                             "flash", ChargerImage()});
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(result.errors.starts_with("quillmar-cli: Device not found!\n")) << result.errors;
    EXPECT_NE(result.errors.find("Permission denied"), std::string::npos) << result.errors;
    EXPECT_NE(result.errors.find("Device permissions on Linux"), std::string::npos)
        << result.errors;
}

// The charger that does not open is what the operator meant: its reason comes first, and the
// ESC's image form, which concerns a device nobody chose, after it.
TEST_F(DeviceAccessTest, ALockedChargerIsSaidBeforeTheEscThatCannotTakeItsImage) {
    const auto result = Cli({"--simulate-fault", "charger-locked", "flash", ChargerImage()});
    EXPECT_EQ(result.status, 1);
    const std::size_t locked = result.errors.find("1 maker device could not be opened");
    const std::size_t form = result.errors.find("takes only whole-file images");
    ASSERT_NE(locked, std::string::npos) << result.errors;
    ASSERT_NE(form, std::string::npos) << result.errors;
    EXPECT_LT(locked, form) << result.errors;
    EXPECT_TRUE(result.errors.starts_with("quillmar-cli: 1 maker device could not be opened"))
        << result.errors;
}

TEST_F(DeviceAccessTest, ARefusedSerialPortGivesThePathTheReasonAndTheWayOut) {
    const std::string body = dir_.File("esc.raw");
    testing::WriteFile(body, testing::RandomBytes(512, 4));
    const std::string image = dir_.File("esc.bin");
    ASSERT_EQ(Cli({"pack", "--body", body, "-o", image, "--form", "whole-file", "--signature",
                   "Tarvo ESC", "--device-type", "2"})
                  .status,
              0);

    const auto result =
        Cli({"--simulate-fault", "esc-locked", "flash", image, "--port", "ZE2409000042"});

    EXPECT_EQ(result.status, 1);
    const std::string port = cli_.Bench()->Simulated().SerialPorts().Enumerate().at(0).openPath;
    const std::size_t box =
        result.errors.find("Error opening COM port\nattempt 1/7: cannot open " + port);
    ASSERT_NE(box, std::string::npos) << result.errors;
    EXPECT_NE(result.errors.find(": Permission denied\nthe udev rules", box), std::string::npos)
        << result.errors;
}

TEST_F(DeviceAccessTest, ALockedChargerNamedByPortIsExplainedToo) {
    const auto result =
        Cli({"--simulate-fault", "charger-locked", "flash", ChargerImage(), "--port", "HID1"});
    EXPECT_EQ(result.status, 2);
    EXPECT_NE(result.errors.find("Permission denied"), std::string::npos) << result.errors;
}

}  // namespace
}  // namespace quillmar
