#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/PathText.h"
#include "settings/ExampleSettings.h"
#include "settings/Settings.h"
#include "support/SystemFiles.h"
#include "support/TestFiles.h"

namespace quillmar {
namespace {

using testing::ScopedEnvironment;
using testing::ScopedUserSettings;
using testing::TempDir;

std::string ReadBytes(const std::string& path) {
    std::ifstream file(PathFromUtf8(path), std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

bool Exists(const std::string& path) {
    std::error_code ignored;
    return std::filesystem::exists(std::filesystem::symlink_status(PathFromUtf8(path), ignored));
}

// The user's place in a folder of the test's own, with no file named by the variable.
class FirstStartTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (const std::string found = Settings::Locate(""); !found.empty()) {
            GTEST_SKIP() << "this machine's own settings file is found first: " << found;
        }
    }

    TempDir dir_;
    ScopedUserSettings user_{dir_};
    ScopedEnvironment variable_{"QUILLMAR_SETTINGS", std::nullopt};
};

// The first start writes the example, whole, with the folders on the way, and reads it: the
// messages that say "edit FILE" then name a file that is there. Later starts read it as it
// is, the user's values included, and say nothing.
TEST_F(FirstStartTest, MakesTheUsersFileFromTheExampleOnce) {
    FirstStart first;
    const Settings made = Settings::ForStart("", false, first);
    EXPECT_EQ(first.created, user_.File());
    EXPECT_EQ(first.failure, "");
    EXPECT_EQ(made.path, user_.File());
    EXPECT_EQ(ReadBytes(user_.File()), ExampleSettingsText());
    EXPECT_NE(first.Notice().find(user_.File()), std::string::npos) << first.Notice();
    EXPECT_NE(first.Notice().find("the maker's keys and addresses"), std::string::npos);
    const std::string missingKeys = made.MissingImageKeysMessage();
    EXPECT_TRUE(missingKeys.ends_with("edit " + user_.File())) << missingKeys;
    EXPECT_EQ(made.StartupMessage(first), first.Notice() + "\n\n" + missingKeys);

    std::string text = ReadBytes(user_.File());
    text.replace(text.find("HidProtocolWord="), 16, "HidProtocolWord=7");
    std::ofstream(PathFromUtf8(user_.File()), std::ios::binary) << text;
    FirstStart second;
    const Settings edited = Settings::ForStart("", false, second);
    EXPECT_EQ(second.created, "");
    EXPECT_EQ(second.Notice(), "");
    EXPECT_EQ(edited.path, user_.File());
    EXPECT_EQ(edited.hidProtocolWord, 7u);
    EXPECT_EQ(edited.StartupMessage(second), missingKeys);
}

// A file named by the option or the variable, and the demo settings of --simulate, are what
// the user asked for: nothing is made for them, even when the named file is missing.
TEST_F(FirstStartTest, NothingIsMadeWhenAFileIsNamedOrSimulated) {
    const std::string named = dir_.File("named.ini");
    std::ofstream(PathFromUtf8(named)) << "[Protocol]\nHidProtocolWord=3\n";
    const std::string missing = dir_.File("missing.ini");
    struct Case {
        const char* name;
        std::string option;
        std::optional<std::string> variable;
        bool simulate;
        std::string read;  // empty: the start fails on the missing file
    };
    const Case cases[] = {
        {"--settings", named, std::nullopt, false, named},
        {"--settings, missing", missing, std::nullopt, false, ""},
        {"variable", "", named, false, named},
        {"variable, missing", "", missing, false, ""},
        {"--simulate", "", std::nullopt, true, Settings::DemoSettingsPath()},
        {"--simulate --settings", named, std::nullopt, true, named},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ScopedEnvironment variable("QUILLMAR_SETTINGS", c.variable);
        FirstStart firstStart;
        if (c.read.empty()) {
            EXPECT_THROW(Settings::ForStart(c.option, c.simulate, firstStart), SettingsError);
        } else {
            EXPECT_EQ(Settings::ForStart(c.option, c.simulate, firstStart).path, c.read);
        }
        EXPECT_EQ(firstStart.Notice(), "");
        EXPECT_FALSE(Exists(user_.File()));
        EXPECT_FALSE(Exists(missing));
    }
}

// Something in the file's place is never replaced: the start says once why it made nothing
// and goes on without settings, and the message to edit the file still names that place.
TEST_F(FirstStartTest, AFolderInThePlaceIsLeftAndSaid) {
    std::filesystem::create_directories(PathFromUtf8(user_.File()));
    FirstStart firstStart;
    const Settings settings = Settings::ForStart("", false, firstStart);
    EXPECT_EQ(firstStart.created, "");
    EXPECT_EQ(firstStart.Notice(),
              "Cannot create the settings file " + user_.File() + ": a folder is in its place");
    EXPECT_EQ(settings.path, "");
    EXPECT_TRUE(std::filesystem::is_empty(PathFromUtf8(user_.File())));
    EXPECT_NE(settings.StartupMessage(firstStart).find("edit " + user_.File()), std::string::npos);
}

}  // namespace
}  // namespace quillmar
