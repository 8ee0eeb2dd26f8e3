#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "support/CliInProcess.h"
#include "support/TestFiles.h"

namespace quillmar {
namespace {

using testing::RandomBytes;
using testing::TempDir;
using testing::WriteFile;

class InfoPackTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::ofstream(settings_) << "[Image]\nAesKey=0F0E0D0C0B0A09080706050403020100\n"
                                    "TripleDesKey=another-15-char\n";
        WriteFile(body_, RandomBytes(1024, 11));
    }

    // quillmar-cli --settings SETTINGS ARGUMENTS, in process.
    testing::CommandResult Cli(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), {"--settings", settings_});
        return testing::CliInProcess().Run(arguments);
    }
    std::vector<std::string> Pack(std::vector<std::string> options) {
        options.insert(options.begin(), {"pack", "--body", body_, "-o", image_});
        return options;
    }

    // Must stay ahead of the three paths: members are initialised in the order of declaration, and
    // each path is built from this folder.
    TempDir dir_;
    std::string settings_ = dir_.File("keys.ini");
    std::string body_ = dir_.File("body.raw");
    std::string image_ = dir_.File("image.bin");
};

TEST_F(InfoPackTest, PackThenInfoRoundTripsEveryField) {
    for (const std::string form : {"whole-file", "aes-header"}) {
        const auto pack = Cli(Pack({"--form", form, "--signature", "Tarvo ESC", "--version",
                                    "V1.07", "--type", "ESC 80A", "--memo", "Ladegerät – 5 €",
                                    "--pass-through", "3", "--device-type", "200"}));
        ASSERT_EQ(pack.status, 0) << pack.errors;

        const auto info = Cli({"--json", "info", image_});
        ASSERT_EQ(info.status, 0) << info.errors;
        const nlohmann::json document = nlohmann::json::parse(info.output);
        EXPECT_EQ(document["form"], form == "aes-header" ? "aes-header" : "whole-file-3des");
        EXPECT_EQ(document["signature"], "Tarvo ESC");
        EXPECT_EQ(document["version"], "V1.07");
        EXPECT_EQ(document["type"], "ESC 80A");
        // Stored in Windows-1252, as the loader reads it, and shown in UTF-8 again.
        EXPECT_EQ(document["memo"], "Ladegerät – 5 €");
        EXPECT_EQ(document["passThrough"], 3);
        EXPECT_EQ(document["deviceType"], 200);
        EXPECT_EQ(document["bodyLength"], 1024);
    }
}

// A header text that Windows-1252 cannot hold would come back as something else: refused,
// naming the character.
TEST_F(InfoPackTest, PackRefusesATextTheImageCannotHold) {
    struct Case {
        std::vector<std::string> option;
        std::string named;
    };
    const Case cases[] = {
        {{"--memo", "Ładowarka"}, "Ł (U+0141)"},
        {{"--type", "ESC 🔋"}, "🔋 (U+1F50B)"},
        {{"--version", "V1\377"}, "not UTF-8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.option));
        const auto pack = Cli(Pack(c.option));
        EXPECT_EQ(pack.status, 2);
        EXPECT_NE(pack.errors.find(c.named), std::string::npos) << pack.errors;
        EXPECT_FALSE(std::filesystem::exists(image_));
    }
}

TEST_F(InfoPackTest, FailuresExitWithStatusOneAndSayWhy) {
    WriteFile(dir_.File("big.bin"), std::vector<std::uint8_t>(524289));
    WriteFile(dir_.File("short.bin"), RandomBytes(600, 2));
    WriteFile(dir_.File("empty.bin"), {});
    struct Case {
        std::string file;
        std::string message;
    };
    const Case cases[] = {
        {dir_.File("big.bin"), "The file is big!"},
        {dir_.File("short.bin"), "File format error!"},
        {dir_.File("missing.bin"), "No such file or directory"},
        {dir_.File("empty.bin"), dir_.File("empty.bin") + ": the file is empty"},
    };
    for (const Case& c : cases) {
        const auto result = Cli({"info", c.file});
        EXPECT_EQ(result.status, 1) << c.file;
        EXPECT_NE(result.errors.find(c.message), std::string::npos) << result.errors;
        EXPECT_TRUE(result.output.empty());
    }

    std::ofstream(settings_) << "[Image]\n";
    const auto noKeys = Cli({"info", dir_.File("short.bin")});
    EXPECT_EQ(noKeys.status, 1);
    EXPECT_NE(noKeys.errors.find(settings_), std::string::npos) << noKeys.errors;

    std::ofstream(settings_) << "[Image]\nTripleDesKey=short\n";
    const auto badKey = Cli({"info", dir_.File("short.bin")});
    EXPECT_EQ(badKey.status, 1);
    EXPECT_NE(badKey.errors.find("TripleDesKey"), std::string::npos) << badKey.errors;

    EXPECT_EQ(Cli({"info"}).status, 2);
    EXPECT_EQ(Cli({"no-such-command"}).status, 2);
}

}  // namespace
}  // namespace quillmar
