#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/CliInProcess.h"
#include "support/RunProgram.h"

namespace quillmar {
namespace {

// The program's own bench, with its ESC on a pseudo-terminal.
TEST(ListCommandTest, SimulatedBenchListsTheChargerAndTheEsc) {
    const auto result = testing::RunProgram({QUILLMAR_CLI_PATH, "--simulate", "list", "--json"});

    ASSERT_EQ(result.status, 0) << result.errors;
    const auto devices = nlohmann::json::parse(result.output).at("devices");
    ASSERT_EQ(devices.size(), 2u) << result.output;
    // Serial ports come first, then the HID devices; the charger sits behind a keyboard.
    EXPECT_EQ(devices[0].at("type"), "Tarvo ESC Zentaris 60A");
    EXPECT_EQ(devices[0].at("serial"), "ZE2409000042");
    EXPECT_TRUE(devices[0].at("port").get<std::string>().starts_with("/dev/pts/"));
    EXPECT_EQ(devices[1].at("type"), "Tarvo Zentaris Charger");
    EXPECT_EQ(devices[1].at("serial"), "ZC2411000123");
    EXPECT_EQ(devices[1].at("port"), "HID1");
    // Each at a socket of its own, as a slots file names them.
    EXPECT_FALSE(devices[0].at("location").get<std::string>().empty());
    EXPECT_FALSE(devices[1].at("location").get<std::string>().empty());
    EXPECT_NE(devices[0].at("location"), devices[1].at("location"));
}

TEST(ListCommandTest, PlainTextShowsEachDevicesPortAndLine) {
    const auto result = testing::CliInProcess().Run({"--simulate", "list", "--all"});

    ASSERT_EQ(result.status, 0) << result.errors;
    EXPECT_NE(result.output.find("HID1  Type: Tarvo Zentaris Charger, S/N:ZC2411000123  at 1-"),
              std::string::npos)
        << result.output;
    EXPECT_NE(result.output.find("  Type: Tarvo ESC Zentaris 60A, S/N:ZE2409000042  at 2-"),
              std::string::npos)
        << result.output;
}

}  // namespace
}  // namespace quillmar
