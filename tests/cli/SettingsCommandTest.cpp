#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <map>

#include "settings/Settings.h"
#include "support/CliInProcess.h"
#include "support/SystemFiles.h"
#include "support/TestFiles.h"

namespace quillmar {
namespace {

using testing::CommandResult;
using testing::ScopedEnvironment;
using testing::ScopedUserSettings;
using testing::TempDir;

std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

// quillmar-cli with the user's settings place in a folder of the test's own and no file named
// by the variable.
class SettingsCommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::filesystem::exists("/etc/quillmar/quillmar.ini")) {
            GTEST_SKIP() << "this machine's /etc/quillmar/quillmar.ini is found first";
        }
    }
    CommandResult Cli(const std::vector<std::string>& arguments) {
        return testing::CliInProcess().Run(arguments);
    }
    std::string Created() const {
        return "quillmar-cli: Created the settings file " + user_.File() +
               ": fill in the maker's keys and addresses there for real devices\n";
    }

    TempDir dir_;
    ScopedUserSettings user_{dir_};
    ScopedEnvironment variable_{"QUILLMAR_SETTINGS", std::nullopt};
};

// Whichever command reads the settings first makes the user's file and says so once on
// stderr; the next run finds it and says nothing. Commands that read no settings make none,
// and neither does --simulate, which has its own.
TEST_F(SettingsCommandTest, TheFirstCommandThatReadsSettingsMakesTheFile) {
    const std::string image = dir_.File("charger.bin");
    testing::WriteFile(image, testing::RandomBytes(1024, 3));
    struct Case {
        std::vector<std::string> arguments;
        bool makes;
    };
    const Case cases[] = {
        {{"settings", "path"}, true},
        {{"settings"}, true},
        {{"info", image}, true},
        {{"catalogue"}, true},
        {{"--simulate", "settings"}, false},
        {{"--version"}, false},
        {{"report", dir_.File("absent.jsonl")}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.front() + (c.arguments.size() > 1 ? " " + c.arguments[1] : ""));
        std::filesystem::remove(user_.File());
        const CommandResult first = Cli(c.arguments);
        EXPECT_EQ(std::filesystem::exists(user_.File()), c.makes);
        EXPECT_EQ(Count(first.errors, "Created the settings file"), c.makes ? 1u : 0u)
            << first.errors;
        if (c.makes) {
            EXPECT_TRUE(first.errors.starts_with(Created())) << first.errors;
            const CommandResult again = Cli(c.arguments);
            EXPECT_EQ(again.errors.find("settings file"), std::string::npos) << again.errors;
        }
    }
    // The messages that ask for keys and addresses name the file that is now there.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"info", image}, {"catalogue"}}) {
        const CommandResult result = Cli(arguments);
        EXPECT_EQ(result.status, 1);
        EXPECT_TRUE(result.errors.ends_with("): edit " + user_.File() + "\n")) << result.errors;
    }
}

// `settings path` prints the name alone, whatever was said on stderr; without a file (none
// could be made) it names the place the user's file goes.
TEST_F(SettingsCommandTest, PathPrintsTheFileAlone) {
    const CommandResult made = Cli({"settings", "path"});
    EXPECT_EQ(made.status, 0);
    EXPECT_EQ(made.output, user_.File() + "\n");
    EXPECT_EQ(made.errors, Created());

    const std::string named = dir_.File("named.ini");
    EXPECT_EQ(Cli({"--settings", named, "settings", "path"}).output, named + "\n");
    EXPECT_EQ(Cli({"settings", "path", "--settings", named}).output, named + "\n");

    std::filesystem::remove(user_.File());
    std::filesystem::create_directory(user_.File());
    const CommandResult none = Cli({"--json", "settings", "path"});
    EXPECT_EQ(none.status, 0);
    EXPECT_EQ(Count(none.errors, "a folder is in its place"), 1u) << none.errors;
    const nlohmann::json document = nlohmann::json::parse(none.output);
    EXPECT_TRUE(document["file"].is_null());
    EXPECT_EQ(document["userFile"], user_.File());
}

// `settings` names the file and where it came from, then each key as set, missing with what
// needs it, or malformed with why; never a value. A malformed value or a file that cannot be
// read makes it fail, with --json in one document all the same.
TEST_F(SettingsCommandTest, ShowsEachKeyAndNeverItsValue) {
    const std::string mixed = dir_.File("mixed.ini");
    std::ofstream(mixed) << "[Image]\nAesKey=000102030405060708090a0b0c0d0e0f\n"
                            "[Protocol]\nWireMask=not-hex-at-all\n"
                            "[Online]\nMakerWebAddress=www.example.com\n";

    const CommandResult plain = Cli({"--settings", mixed, "settings"});
    EXPECT_EQ(plain.status, 1);
    EXPECT_EQ(plain.errors,
              "quillmar-cli: malformed values in " + mixed + ": [Protocol] WireMask\n");
    EXPECT_TRUE(plain.output.starts_with("settings file: " + mixed + " (named with --settings)\n"))
        << plain.output;
    for (const char* line : {"[Image] AesKey                  set\n",
                             "[Protocol] WireMask             malformed: must be 32 hex digits\n",
                             "[Protocol] HidProtocolWord      missing: needed for writing a "
                             "charger\n",
                             "[Online] MakerWebAddress        set\n"}) {
        EXPECT_NE(plain.output.find(line), std::string::npos) << line << plain.output;
    }
    for (const char* value : {"000102", "not-hex", "example.com"}) {
        EXPECT_EQ((plain.output + plain.errors).find(value), std::string::npos) << value;
    }

    const CommandResult json = Cli({"--json", "--settings", mixed, "settings"});
    EXPECT_EQ(json.status, 1);
    const nlohmann::json document = nlohmann::json::parse(json.output);
    EXPECT_EQ(document["file"], mixed);
    EXPECT_EQ(document["source"], "option");
    EXPECT_EQ(document["result"], "failed");
    EXPECT_EQ(document["message"], "malformed values in " + mixed + ": [Protocol] WireMask");
    std::map<std::string, std::string> states;
    for (const nlohmann::json& key : document["keys"]) {
        states[key["name"].get<std::string>()] = key["state"].get<std::string>();
        EXPECT_FALSE(key["neededFor"].get<std::string>().empty());
        EXPECT_EQ(key.contains("problem"), key["state"] == "malformed");
    }
    EXPECT_EQ(states.size(), Settings::Keys().size());
    EXPECT_EQ(states["AesKey"], "set");
    EXPECT_EQ(states["WireMask"], "malformed");
    EXPECT_EQ(states["TripleDesKey"], "missing");
    EXPECT_EQ(json.output.find("000102"), std::string::npos);

    const std::string absent = dir_.File("absent.ini");
    const ScopedEnvironment variable("QUILLMAR_SETTINGS", absent);
    const CommandResult unreadable = Cli({"--json", "settings"});
    EXPECT_EQ(unreadable.status, 1);
    const nlohmann::json refused = nlohmann::json::parse(unreadable.output);
    EXPECT_EQ(refused["file"], absent);
    EXPECT_EQ(refused["source"], "environment");
    EXPECT_EQ(refused["result"], "failed");
    EXPECT_NE(refused["message"].get<std::string>().find(absent), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(absent));
}

TEST_F(SettingsCommandTest, TheDemoSettingsAndNoFileAtAll) {
    const CommandResult demo = Cli({"--simulate", "--json", "settings"});
    EXPECT_EQ(demo.status, 0) << demo.errors;
    const nlohmann::json document = nlohmann::json::parse(demo.output);
    EXPECT_EQ(document["file"], Settings::DemoSettingsPath());
    EXPECT_EQ(document["source"], "demo");
    EXPECT_EQ(document["result"], "ok");
    // Every key of the maker's is set there; the line's approved images are for a line to name.
    for (const nlohmann::json& key : document["keys"]) {
        EXPECT_EQ(key["state"], key["section"] == "Station" ? "missing" : "set") << key["name"];
    }

    std::filesystem::create_directories(user_.File());
    const CommandResult none = Cli({"settings"});
    EXPECT_EQ(none.status, 0);
    EXPECT_TRUE(none.output.starts_with("settings file: none; a file of your own goes in " +
                                        user_.File() + "\n"))
        << none.output;
    EXPECT_EQ(Count(none.output, " missing: needed for "), Settings::Keys().size());
}

}  // namespace
}  // namespace quillmar
