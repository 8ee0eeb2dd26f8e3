/*
 * Checks how settings are read from an INI file, how bad or missing values are reported and which
 * file is chosen. Most tests write a small file to a temporary directory, load it and look at the
 * fields or at the error text. A malformed value or a missing file throws SettingsError, while an
 * absent key loads without error and is reported later by MissingImageKeysMessage.
 */
#include "app/Settings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "support/TestFiles.h"

namespace quillmar {
namespace {

using testing::TempDir;

// Creates the parent directories, which the nested XDG path needs. Old content is replaced, so a
// path can be reused for each case, and the temporary stream closes at the end of the statement,
// before anything is loaded.
void WriteText(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path) << text;
}

TEST(SettingsTest, ReadsEveryKey) {
    TempDir dir;
    const std::string path = dir.File("q.ini");
    // The lower-case section and key and the spaces around the equals sign are deliberate: they
    // must be accepted. TripleDesKey is plain text of 15 characters, so byte 14 is 'O' and byte 15
    // is filled with 0.
    WriteText(path,
              "[image]\naeskey = 009e604a6e419cd6a010ed980eea3d8a\nTripleDesKey=ABCDEFGHIJKLMNO\n"
              "[Protocol]\nWireMask=00112233445566778899AABBCCDDEEFF\nHidProtocolWord=0x12345678\n"
              "[Online]\nPrimaryCatalogueUrl=http://a/x.inf\nSecondaryCatalogueUrl=http://b/x.inf\n"
              "MakerWebAddress=www.example.com\nReleaseNotesUrl=http://a/notes.txt\n");
    const Settings settings = Settings::Load(path);
    ASSERT_TRUE(settings.keys.aes);
    EXPECT_EQ(settings.keys.aes->bytes[15], 0x0F);
    ASSERT_TRUE(settings.keys.tripleDes);
    EXPECT_EQ(settings.keys.tripleDes->bytes[14], 'O');
    EXPECT_EQ(settings.keys.tripleDes->bytes[15], 0);
    ASSERT_TRUE(settings.wireMask);
    EXPECT_EQ((*settings.wireMask)[1], 0x11);
    EXPECT_EQ(settings.hidProtocolWord, 0x12345678u);
    EXPECT_EQ(settings.secondaryCatalogueUrl, "http://b/x.inf");
    EXPECT_EQ(settings.makerWebAddress, "www.example.com");
    EXPECT_TRUE(settings.MissingImageKeysMessage().empty());
}

TEST(SettingsTest, BadValuesNameTheFileAndTheKey) {
    TempDir dir;
    const std::string path = dir.File("bad.ini");
    struct Case {
        const char* text;
        const char* key;
    };
    // Each value just misses its form: 31 hex digits instead of 32, a G among the digits, 14 and
    // 16 characters where 15 are needed, a mask of 2 bytes instead of 16, 9 hex digits where 32
    // bits hold 8, and a word that is no number.
    const Case cases[] = {
        {"[Image]\nAesKey=0001020304050607080910111213141\n", "AesKey"},
        {"[Image]\nAesKey=002014449835480529132Z5L2E6L9O4I\n", "AesKey"},
        {"[Image]\nTripleDesKey=ABCDEFGHIJKLMN\n", "TripleDesKey"},
        {"[Image]\nTripleDesKey=ABCDEFGHIJKLMNOP\n", "TripleDesKey"},
        {"[Protocol]\nWireMask=0011\n", "WireMask"},
        {"[Protocol]\nHidProtocolWord=0x123456789\n", "HidProtocolWord"},
        {"[Protocol]\nHidProtocolWord=word\n", "HidProtocolWord"},
    };
    for (const Case& c : cases) {
        WriteText(path, c.text);
        try {
            Settings::Load(path);
            ADD_FAILURE() << "accepted " << c.text;
        } catch (const SettingsError& error) {
            const std::string message = error.what();
            EXPECT_NE(message.find(path), std::string::npos) << message;
            EXPECT_NE(message.find(c.key), std::string::npos) << message;
        }
    }
    EXPECT_THROW(Settings::Load(dir.File("missing.ini")), SettingsError);
}

TEST(SettingsTest, MissingKeysAreNamedWithTheFileToEdit) {
    TempDir dir;
    const std::string path = dir.File("partial.ini");
    WriteText(path, "[Image]\nTripleDesKey=ABCDEFGHIJKLMNO\n");
    const Settings settings = Settings::Load(path);
    EXPECT_FALSE(settings.keys.aes);
    EXPECT_FALSE(settings.wireMask);
    const std::string message = settings.MissingImageKeysMessage();
    EXPECT_NE(message.find("AesKey"), std::string::npos);
    // A key that is present must not be named, or the user would be sent to edit a good line.
    EXPECT_EQ(message.find("TripleDesKey"), std::string::npos);
    EXPECT_NE(message.find(path), std::string::npos);
}

TEST(SettingsTest, LocatesTheFileInOrder) {
    TempDir dir;
    const std::string fromEnvironment = dir.File("env.ini");
    const std::string xdgHome = dir.File("xdg");
    const std::string fromXdg = xdgHome + "/quillmar/quillmar.ini";
    ::setenv("XDG_CONFIG_HOME", xdgHome.c_str(), 1);
    ::setenv("QUILLMAR_SETTINGS", fromEnvironment.c_str(), 1);

    // A path given by option wins even though no such file exists. The environment variable counts
    // only once its file exists, so the XDG file is chosen until fromEnvironment is written. Empty
    // files are enough, as Locate does not need any content.
    EXPECT_EQ(Settings::Locate("/named/by/option.ini"), "/named/by/option.ini");
    WriteText(fromXdg, "");
    EXPECT_EQ(Settings::Locate(""), fromXdg);  // the variable names no existing file
    WriteText(fromEnvironment, "");
    EXPECT_EQ(Settings::Locate(""), fromEnvironment);

    ::unsetenv("QUILLMAR_SETTINGS");
    ::unsetenv("XDG_CONFIG_HOME");
}

TEST(SettingsTest, DemoSettingsHoldEveryKey) {
    const std::string path = Settings::DemoSettingsPath();
    // Stops here if no demo file is found, since loading an empty path would only hide the cause.
    ASSERT_FALSE(path.empty());
    const Settings settings = Settings::Load(path);
    EXPECT_TRUE(settings.MissingImageKeysMessage().empty());
    EXPECT_TRUE(settings.wireMask);
    EXPECT_TRUE(settings.hidProtocolWord);
}

}  // namespace
}  // namespace quillmar
