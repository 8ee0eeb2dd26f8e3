#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <vector>

#include "support/CliInProcess.h"
#include "support/RunProgram.h"
#include "support/TestFiles.h"

namespace quillmar {
namespace {

using testing::RandomBytes;
using testing::TempDir;
using testing::WriteFile;

// Images for the simulated bench's two devices: the charger (device type 1, HID) and the ESC
// (device type 2, serial), written by the commands run in process on a virtual clock.
class FlashCommandTest : public ::testing::Test {
protected:
    void SetUp() override { WriteFile(body_, RandomBytes(3000, 5)); }

    // quillmar-cli [--settings FILE] --simulate ARGUMENTS
    testing::CommandResult Cli(const std::vector<std::string>& arguments) {
        std::vector<std::string> all;
        if (!settings_.empty()) {
            all = {"--settings", settings_};
        }
        all.push_back("--simulate");
        all.insert(all.end(), arguments.begin(), arguments.end());
        return cli_.Run(all);
    }
    std::string Pack(const std::string& name, const std::string& form, const std::string& signature,
                     int deviceType) {
        const std::string path = dir_.File(name);
        const auto pack = Cli({"pack", "--body", body_, "-o", path, "--form", form, "--signature",
                               signature, "--version", "V1.02", "--type", "Demo", "--memo", "Demo",
                               "--device-type", std::to_string(deviceType)});
        EXPECT_EQ(pack.status, 0) << pack.errors;
        return path;
    }
    // The port the last run's bench has its ESC on.
    std::string EscPort() const {
        return cli_.Bench()->Simulated().SerialPorts().Enumerate().at(0).openPath;
    }

    // A value of the demo settings, which the simulated devices use unless told otherwise.
    static std::string DemoValue(const std::string& key) {
        std::ifstream demo(std::string(QUILLMAR_SOURCE_DIR) + "/packaging/demo/quillmar-demo.ini");
        std::string line;
        while (std::getline(demo, line)) {
            // The equals sign is part of the comparison, so a longer key with the same beginning
            // does not match. For "AesKey=" the value starts at position 7, the key's 6 characters
            // plus one.
            if (line.starts_with(key + "=")) {
                return line.substr(key.size() + 1);
            }
        }
        ADD_FAILURE() << key << " is not in the demo settings";
        return {};
    }

    testing::CliInProcess cli_;
    TempDir dir_;
    std::string body_ = dir_.File("body.raw");
    std::string settings_;
};

TEST_F(FlashCommandTest, TheChargerIsWrittenAndComesBack) {
    const std::string image = Pack("charger.bin", "aes-header", "Tarvo Zentaris", 1);
    const auto result = Cli({"--json", "flash", image, "--port", "HID1"});
    ASSERT_EQ(result.status, 0) << result.errors;
    const auto document = nlohmann::json::parse(result.output);
    EXPECT_EQ(document.at("result"), "success");
    EXPECT_TRUE(document.at("message").get<std::string>().starts_with("Upgrade completion! ("));
    EXPECT_EQ(document.at("port"), "HID1");
    EXPECT_EQ(document.at("serial"), "ZC2411000123");
    EXPECT_GT(document.at("seconds").get<double>(), 0.0);
    EXPECT_EQ(document.at("phase"), "completion");
    EXPECT_GT(document.at("blocks").get<int>(), 0);
    EXPECT_EQ(document.at("blocksSent"), document.at("blocks"));
    EXPECT_EQ(document.at("partialImage"), false);
    EXPECT_EQ(document.at("detail"), "");
}

// After its last block a charger must leave the bus and come back at its socket: one that
// restarts late is waited for, one that never leaves or never comes back fails, with the whole
// image said to be written.
TEST_F(FlashCommandTest, TheRunEndsOnlyOnTheChargersRestart) {
    const std::string image = Pack("charger.bin", "aes-header", "Tarvo Zentaris", 1);
    const struct {
        const char* fault;
        int status;
        const char* message;
        const char* phase;
        double atLeastSeconds;
    } cases[] = {
        {"charger-slow", 0, "Upgrade completion! (", "completion", 3},
        {"charger-stays", 1, "the charger did not restart after the image was written", "restart",
         10},
        {"charger-gone", 1, "The device did not come back within 60 s", "restart", 60},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        const auto result =
            Cli({"--simulate-fault", c.fault, "--json", "flash", image, "--port", "HID1"});
        EXPECT_EQ(result.status, c.status) << result.errors;
        const auto document = nlohmann::json::parse(result.output);
        EXPECT_TRUE(document.at("message").get<std::string>().starts_with(c.message))
            << document.at("message");
        EXPECT_EQ(document.at("phase"), c.phase);
        EXPECT_EQ(document.at("blocksSent"), document.at("blocks"));
        EXPECT_GE(document.at("seconds").get<double>(), c.atLeastSeconds);
        if (c.status != 0) {
            EXPECT_TRUE(
                document.at("detail").get<std::string>().starts_with("the whole image was written"))
                << document.at("detail");
            EXPECT_EQ(result.errors.find("nothing of the image was sent"), std::string::npos)
                << result.errors;
        }
    }
}

// The program's own bench has its ESC on a pseudo-terminal, reached through the machine's serial
// code: a run of the program itself.
TEST_F(FlashCommandTest, TheEscIsWrittenOverItsPseudoTerminal) {
    const std::string image = Pack("esc.bin", "whole-file", "Tarvo ESC", 2);
    const auto result = testing::RunProgram(
        {QUILLMAR_CLI_PATH, "--simulate", "flash", image, "--port", "ZE2409000042"});
    ASSERT_EQ(result.status, 0) << result.errors;
    EXPECT_EQ(result.output, "Upgrade completion!\n");
    EXPECT_NE(result.errors.find("writing image V1.02 (type Demo) to /dev/pts/"), std::string::npos)
        << result.errors;
}

TEST_F(FlashCommandTest, AnImageForAnotherDeviceFailsWithTheRunsMessage) {
    const std::string image = Pack("esc.bin", "whole-file", "Tarvo ESC", 2);
    const auto result = Cli({"--json", "flash", image, "--port", "HID1", "--no-wait"});
    EXPECT_EQ(result.status, 1);
    const auto document = nlohmann::json::parse(result.output);
    EXPECT_EQ(document.at("result"), "failed");
    EXPECT_EQ(document.at("phase"), "type check");
    EXPECT_EQ(document.at("blocksSent"), 0);
    EXPECT_EQ(document.at("partialImage"), false);
    EXPECT_TRUE(document.at("detail").get<std::string>().starts_with("attempt 2/2, HID1 "))
        << document.dump();
    EXPECT_NE(result.errors.find("8003: The update file is in inconformity with the device."),
              std::string::npos)
        << result.errors;
    EXPECT_NE(result.errors.find("\nnothing of the image was sent\n"), std::string::npos)
        << result.errors;
}

// ESCs take whole-file images only: a header-form image is refused naming both sides, and the
// automatic pick passes over them.
TEST_F(FlashCommandTest, AnAesHeaderImageGoesToChargersOnly) {
    const std::string image = Pack("esc-aes.bin", "aes-header", "Tarvo ESC", 2);
    const std::string refusal =
        "ESC ZE2409000042 takes only whole-file images; esc-aes.bin is in the AES header form";

    const auto named = Cli({"flash", image, "--port", "ZE2409000042"});
    EXPECT_EQ(named.status, 1);
    EXPECT_EQ(named.errors, "quillmar-cli: " + refusal + "\n");

    // The charger cannot be opened, so the ESC is the only device listed: the charger's reason
    // first, then the ESC's refusal.
    const auto alone = Cli({"--simulate-fault", "charger-locked", "flash", image});
    EXPECT_EQ(alone.status, 1);
    EXPECT_LT(alone.errors.find("Permission denied"), alone.errors.find(refusal)) << alone.errors;
    EXPECT_TRUE(alone.errors.ends_with(refusal + "\n")) << alone.errors;

    const std::string charger = Pack("charger.bin", "aes-header", "Tarvo Zentaris", 1);
    const auto picked = Cli({"flash", charger, "--no-wait"});
    ASSERT_EQ(picked.status, 0) << picked.errors;
    EXPECT_NE(picked.errors.find("taking HID1 (Tarvo Zentaris Charger, S/N ZC2411000123), the "
                                 "only listed device that takes an image in the AES header form"),
              std::string::npos)
        << picked.errors;
}

TEST_F(FlashCommandTest, AnEmptyImageIsSaidToBeEmpty) {
    const std::string image = dir_.File("empty.bin");
    WriteFile(image, {});
    const auto result = Cli({"flash", image, "--port", "HID1"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.errors, "quillmar-cli: cannot load " + image + ": the file is empty\n");
}

// An image whose form has no key configured can only fail as a format error; the command line
// says which key is missing and where it goes, whether the file box or the run refused it.
TEST_F(FlashCommandTest, AFormatErrorNamesTheMissingKeyAndTheFile) {
    const std::string charger = Pack("charger.bin", "whole-file", "Tarvo Zentaris", 1);
    const std::string chargerAes = Pack("charger-aes.bin", "aes-header", "Tarvo Zentaris", 1);
    const std::string escAes = Pack("esc-aes.bin", "aes-header", "Tarvo ESC", 2);
    const std::string protocol = "[Protocol]\nWireMask=" + DemoValue("WireMask") +
                                 "\nHidProtocolWord=" + DemoValue("HidProtocolWord") + "\n";
    const std::string onlyAes = dir_.File("only-aes.ini");
    std::ofstream(onlyAes) << "[Image]\nAesKey=" << DemoValue("AesKey") << "\n" << protocol;
    const std::string onlyDes = dir_.File("only-des.ini");
    std::ofstream(onlyDes) << "[Image]\nTripleDesKey=" << DemoValue("TripleDesKey") << "\n"
                           << protocol;
    struct Case {
        std::string settings;
        std::vector<std::string> arguments;
        std::string key;
        std::string firstLine = "File format error!";
    };
    const Case cases[] = {
        {onlyAes, {"info", charger}, "TripleDesKey"},
        {onlyAes, {"flash", charger, "--port", "HID1", "--no-wait"}, "TripleDesKey"},
        // Loaded in its AES-header form, which an ESC does not take.
        {onlyAes,
         {"flash", escAes, "--port", "ZE2409000042"},
         "TripleDesKey",
         "ESC ZE2409000042 takes only whole-file images; esc-aes.bin is in the AES header form"},
        {onlyDes, {"info", chargerAes}, "AesKey"},
        {onlyDes, {"flash", chargerAes, "--port", "HID1", "--no-wait"}, "AesKey"},
    };
    for (const Case& c : cases) {
        settings_ = c.settings;
        const auto result = Cli(c.arguments);
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        EXPECT_EQ(result.status, 1);
        EXPECT_TRUE(result.errors.starts_with("quillmar-cli: " + c.firstLine + "\n"))
            << result.errors;
        const std::string hint = result.errors.substr(result.errors.find('\n') + 1);
        EXPECT_NE(hint.find(c.key), std::string::npos) << result.errors;
        EXPECT_NE(hint.find(c.settings), std::string::npos) << result.errors;
    }
}

TEST_F(FlashCommandTest, TwoListedDevicesWithoutAPortIsAUsageError) {
    const std::string image = Pack("esc.bin", "whole-file", "Tarvo ESC", 2);
    EXPECT_EQ(Cli({"flash", image}).status, 2);
}

struct PortTypoCase {
    const char* port;
    // An empty hint is found at position 0 of any message, so those cases check only the exit
    // status, the pointer to the list and the absence of a run.
    const char* hint;  // expected in the message besides `quillmar-cli list`, or ""

    friend void PrintTo(const PortTypoCase& c, std::ostream* os) {
        *os << ::testing::PrintToString(std::string(c.port));
    }
};

// FlashCommandTest is already a gtest fixture, so just the parameter interface is added;
// TestWithParam would bring in a second Test base.
class PortTypoTest : public FlashCommandTest, public ::testing::WithParamInterface<PortTypoCase> {};

// A name that is neither listed nor a device node must not reach any device: "hid1" would go
// to the charger through the serial protocol, a mistyped serial number would be opened as a
// serial port.
TEST_P(PortTypoTest, IsAUsageErrorNamingTheList) {
    const std::string image = Pack("charger.bin", "aes-header", "Tarvo Zentaris", 1);
    const auto result = Cli({"flash", image, "--no-wait", "--port", GetParam().port});
    EXPECT_EQ(result.status, 2) << result.errors;
    EXPECT_NE(result.errors.find("`quillmar-cli list`"), std::string::npos) << result.errors;
    EXPECT_NE(result.errors.find(GetParam().hint), std::string::npos) << result.errors;
    EXPECT_EQ(result.errors.find("Upgrade"), std::string::npos) << result.errors;
}

// Wrong case alone earns a suggestion, as hid1 does for HID1; a serial number one digit short does
// not. /etc/hostname stands for a path that is no device node. In the last case the escape byte
// must come back as the visible text \x1b, or printing the message would clear the operator's
// terminal.
INSTANTIATE_TEST_SUITE_P(
    Cases, PortTypoTest,
    ::testing::Values(PortTypoCase{"hid1", "did you mean HID1?"}, PortTypoCase{"HID7", ""},
                      PortTypoCase{"ze2409000042", "did you mean ZE2409000042?"},
                      PortTypoCase{"ZE240900004", ""}, PortTypoCase{"/dev/ttyQUILLMAR9", ""},
                      PortTypoCase{"/etc/hostname", ""},
                      PortTypoCase{"\x1b[2J", "\\x1b[2J is neither"}));

TEST_F(FlashCommandTest, AnUnlistedCharacterDeviceIsTriedAsAPlainSerialPort) {
    const std::string image = Pack("esc.bin", "whole-file", "Tarvo ESC", 2);
    const auto result = Cli({"flash", image, "--port", "/dev/null"});
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.errors.find("to /dev/null (a plain serial port)\n"), std::string::npos)
        << result.errors;
    EXPECT_NE(result.errors.find("Error opening COM port\nattempt 1/7: cannot open /dev/null: "),
              std::string::npos)
        << result.errors;
}

// Under a production script stderr is a file: the log gets plain lines, no carriage returns.
TEST_F(FlashCommandTest, ProgressIsAPlainLineEveryTenthWhenStderrIsNoTerminal) {
    const std::string image = Pack("esc.bin", "whole-file", "Tarvo ESC", 2);
    const auto result = Cli({"flash", image, "--port", "ZE2409000042"});
    ASSERT_EQ(result.status, 0) << result.errors;
    EXPECT_EQ(result.errors.find('\r'), std::string::npos);
    std::string expected;
    for (int percent = 0; percent <= 100; percent += 10) {
        expected += "progress " + std::to_string(percent) + "%\n";
    }
    EXPECT_NE(result.errors.find(expected), std::string::npos) << result.errors;
}

TEST_F(FlashCommandTest, SaysWhichImageGoesIntoWhichDeviceBeforeWriting) {
    const std::string image = Pack("charger.bin", "aes-header", "Tarvo Zentaris", 1);
    const auto result = Cli({"flash", image, "--port", "ZC2411000123", "--no-wait"});
    ASSERT_EQ(result.status, 0) << result.errors;
    const std::size_t line = result.errors.find(
        "writing image V1.02 (type Demo) to HID1 (Tarvo Zentaris Charger, S/N ZC2411000123)\n");
    ASSERT_NE(line, std::string::npos) << result.errors;
    EXPECT_LT(line, result.errors.find("progress 0%")) << result.errors;
}

// The ESC's bootloader listens only just after power-on: each attempt is a line, so the
// operator knows when to connect the battery.
TEST_F(FlashCommandTest, AnEscPoweredLateIsReachedOnALaterConnectAttempt) {
    const std::string image = Pack("esc.bin", "whole-file", "Tarvo ESC", 2);
    const auto result =
        Cli({"--simulate-fault", "esc-late", "flash", image, "--port", "ZE2409000042"});
    ASSERT_EQ(result.status, 0) << result.errors;
    EXPECT_NE(result.errors.find(", attempt 1/7 (power the ESC now)\nconnecting to " + EscPort()),
              std::string::npos)
        << result.errors;
    EXPECT_NE(result.errors.find(", attempt 2/7 (power the ESC now)\n"), std::string::npos)
        << result.errors;
    EXPECT_EQ(result.errors.find("attempt 3/7"), std::string::npos) << result.errors;
}

TEST_F(FlashCommandTest, AfterTheLastAttemptTheOperatorLearnsWhatToCheck) {
    const std::string image = Pack("esc.bin", "whole-file", "Tarvo ESC", 2);
    const auto result =
        Cli({"--simulate-fault", "esc-silent", "flash", image, "--port", "ZE2409000042"});
    EXPECT_EQ(result.status, 1);
    for (int attempt = 1; attempt <= 7; ++attempt) {
        EXPECT_NE(result.errors.find(", attempt " + std::to_string(attempt) + "/7 "),
                  std::string::npos)
            << result.errors;
    }
    EXPECT_NE(
        result.errors.find("Device not found.\nattempt 7/7: wake sequence: read " + EscPort()),
        std::string::npos)
        << result.errors;
    EXPECT_NE(result.errors.find("\nthe ESC answered none of the 7 attempts: check that it is "
                                 "powered"),
              std::string::npos)
        << result.errors;
}

TEST_F(FlashCommandTest, SettingsOfOnesOwnServeTheToolAndTheSimulatedDevicesAlike) {
    const std::string settings = dir_.File("own.ini");
    std::ofstream(settings) << "[Image]\nAesKey=0F0E0D0C0B0A09080706050403020100\n"
                               "TripleDesKey=another-15-char\n[Protocol]\n"
                               "WireMask=00112233445566778899AABBCCDDEEFF\n"
                               "HidProtocolWord=0x01020304\n";
    settings_ = settings;
    const std::string image = Pack("charger.bin", "whole-file", "Tarvo Zentaris", 1);
    const auto result = Cli({"flash", image, "--port", "HID1"});
    ASSERT_EQ(result.status, 0) << result.errors;
    EXPECT_TRUE(result.output.starts_with("Upgrade completion! ("));
}

}  // namespace
}  // namespace quillmar
