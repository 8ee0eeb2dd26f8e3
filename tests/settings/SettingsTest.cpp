#include "settings/Settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <vector>

#include "platform/PathText.h"
#include "support/SystemFiles.h"
#include "support/TestFiles.h"

namespace quillmar {
namespace {

using testing::ScopedEnvironment;
using testing::ScopedUserSettings;
using testing::TempDir;

// Binary mode keeps line ends and byte order marks exactly as given on every platform. An existing
// file is overwritten, so loops can reuse one path, and it is closed before the function returns.
void WriteText(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(PathFromUtf8(path).parent_path());
    std::ofstream(PathFromUtf8(path), std::ios::binary) << text;
}

TEST(SettingsTest, ReadsEveryKey) {
    TempDir dir;
    const std::string path = dir.File("q.ini");
    WriteText(path,
              "[image]\naeskey = 000102030405060708090a0b0c0d0e0f\nTripleDesKey=ABCDEFGHIJKLMNO\n"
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
    const Case cases[] = {
        {"[Image]\nAesKey=0001020304050607080910111213141\n", "AesKey"},
        {"[Image]\nAesKey=000102030405060708090A0B0C0D0E0G\n", "AesKey"},
        {"[Image]\nTripleDesKey=ABCDEFGHIJKLMN\n", "TripleDesKey"},
        {"[Image]\nTripleDesKey=ABCDEFGHIJKLMNOP\n", "TripleDesKey"},
        {"[Protocol]\nWireMask=0011\n", "WireMask"},
        // 14 characters in 15 bytes: judged by its bytes it would pass, and every image would
        // then fail to decrypt.
        {"[Image]\nTripleDesKey=ABCDEFGHIJKLM\xC3\xA9\n", "TripleDesKey"},
        {"[Protocol]\nHidProtocolWord=0x123456789\n", "HidProtocolWord"},
        {"[Protocol]\nHidProtocolWord=4294967296\n", "HidProtocolWord"},
        {"[Protocol]\nHidProtocolWord=word\n", "HidProtocolWord"},
        {"[Protocol]\nHidProtocolWord=0x\n", "HidProtocolWord"},
        {"[Protocol]\nHidProtocolWord=-1\n", "HidProtocolWord"},
        {"[Protocol]\nHidProtocolWord=0x-1\n", "HidProtocolWord"},
        {"[Protocol]\nHidProtocolWord=0x+1F\n", "HidProtocolWord"},
        {"[Protocol]\nHidProtocolWord=12 34\n", "HidProtocolWord"},
        {"[Protocol]\nHidProtocolWord=0b101\n", "HidProtocolWord"},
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

TEST(SettingsTest, ProtocolWordIsDecimalOrHexWithItsPrefix) {
    TempDir dir;
    const std::string path = dir.File("word.ini");
    struct Case {
        const char* text;
        std::uint32_t value;
    };
    const Case cases[] = {
        {"0777", 777},  // a leading zero does not make it octal
        {"09", 9},
        {"0", 0},
        {"4294967295", 0xFFFFFFFFu},
        {"0x0777", 0x777},
        {"0XfFfFfFfF", 0xFFFFFFFFu},
    };
    for (const Case& c : cases) {
        WriteText(path, std::string("[Protocol]\nHidProtocolWord=") + c.text + "\n");
        EXPECT_EQ(Settings::Load(path).hidProtocolWord, c.value) << c.text;
    }
}

TEST(SettingsTest, ByteOrderMarkAndEveryLineEndKeepTheFirstSection) {
    TempDir dir;
    const std::string path = dir.File("saved-elsewhere.ini");
    const std::string bom = "\xEF\xBB\xBF";
    for (const std::string& end : {std::string("\n"), std::string("\r\n"), std::string("\r")}) {
        for (const std::string& start : {std::string(), bom}) {
            // A mark left in front of "[Image]" would hide that section and lose the TripleDesKey,
            // and a reader that did not split at a lone "\r" would see the whole file as one line.
            WriteText(path, start + "[Image]" + end + "TripleDesKey=ABCDEFGHIJKLMNO" + end +
                                "[Protocol]" + end + "HidProtocolWord=7" + end);
            const Settings settings = Settings::Load(path);
            // The size alone cannot tell "\n" from "\r", so the code of the first character is
            // added: 10 or 13. "\r\n" shows as 2 bytes and 13.
            const std::string what = (start.empty() ? "" : "BOM, ") + std::to_string(end.size()) +
                                     "-byte line end " + std::to_string(end.front());
            EXPECT_TRUE(settings.keys.tripleDes) << what;
            EXPECT_EQ(settings.hidProtocolWord, 7u) << what;
        }
    }
}

// The same settings as Windows editors save them: UTF-16 in either byte order with its mark
// is read like UTF-8; what cannot be read as text is refused, saying how to save it.
std::string Utf16(std::u16string_view text, bool bigEndian, bool mark = true) {
    std::string bytes = mark ? (bigEndian ? "\xFE\xFF" : "\xFF\xFE") : "";
    for (const char16_t unit : text) {
        // Each unit is split by itself, without checking surrogate pairs, so a lone surrogate gets
        // into the file as given. U+00E4 becomes E4 00 in little-endian order and 00 E4 in
        // big-endian.
        const char high = static_cast<char>(unit >> 8);
        const char low = static_cast<char>(unit & 0xFF);
        bytes += bigEndian ? std::string{high, low} : std::string{low, high};
    }
    return bytes;
}

TEST(SettingsTest, ReadsUtf16AndRefusesWhatIsNotText) {
    const std::u16string text =
        u"[Image]\r\nTripleDesKey=ABCDEFGHIJKLMNO\r\n[Online]\r\nMakerWebAddress=www."
        u"\u00e4\U0001F50B.example\r\n";
    struct Case {
        const char* name;
        std::string bytes;
        const char* refusal;  // nullptr: read
    };
    // The added "[" is a single byte, which leaves half a unit at the end. The lone surrogate is
    // at byte 16: 2 bytes of mark and 7 units of "[Image]" at 2 bytes each come before it. Without
    // the mark, the high byte of each ASCII character is a NUL.
    const Case cases[] = {
        {"UTF-16 little-endian", Utf16(text, false), nullptr},
        {"UTF-16 big-endian", Utf16(text, true), nullptr},
        {"UTF-16 cut in a character", Utf16(text, false) + "[",
         "ends in the middle of a character"},
        {"UTF-16 with a lone surrogate", Utf16(u"[Image]\xD800x", false),
         "broken character at byte 16"},
        {"UTF-16 without its mark", Utf16(text, false, false), "NUL bytes"},
    };
    TempDir dir;
    const std::string path = dir.File("notepad.ini");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteText(path, c.bytes);
        if (c.refusal == nullptr) {
            const Settings settings = Settings::Load(path);
            EXPECT_TRUE(settings.keys.tripleDes);
            EXPECT_EQ(settings.makerWebAddress, "www.\xC3\xA4\xF0\x9F\x94\x8B.example");
            continue;
        }
        try {
            Settings::Load(path);
            ADD_FAILURE() << "read";
        } catch (const SettingsError& error) {
            const std::string what = error.what();
            EXPECT_NE(what.find(path), std::string::npos) << what;
            EXPECT_NE(what.find(c.refusal), std::string::npos) << what;
            EXPECT_NE(what.find("save it as UTF-8"), std::string::npos) << what;
        }
    }
}

// A file the user named, by the option or the variable, is read or refused: never skipped
// in favour of another, never read as empty.
TEST(SettingsTest, ANamedFileThatCannotBeReadIsAnErrorNamingIt) {
    TempDir dir;
    const std::string huge = dir.File("huge.ini");
    // The section line puts the file 8 bytes over the limit. The rest is one long comment, so only
    // the size can be the reason for refusing it.
    WriteText(huge, "[Image]\n" + std::string(Settings::kMaxFileSize, ';'));
    const std::string locked = dir.File("locked.ini");
    WriteText(locked, "[Image]\n");
    // A readable file waits in the user's own settings place, so falling back to it would be
    // possible, and Locate returning it would fail the comparison below.
    const ScopedUserSettings userSettings(dir);
    WriteText(userSettings.File(), "[Image]\n");

    struct Case {
        std::string path;
        std::string reason;
    };
    std::vector<Case> cases = {
        {dir.File("missing.ini"), testing::MissingFileReason()},
        {Utf8FromPath(dir.Path()), testing::FolderReason()},
        {huge, "larger than 1048576 bytes"},
    };
    for (const std::string& path : testing::NonRegularFiles(dir)) {
        cases.push_back({path, "not a regular file"});
    }
    // Where the file cannot be made unreadable, no reason comes back and the case is left out.
    if (const std::optional<std::string> refused = testing::MakeUnreadable(locked)) {
        cases.push_back({locked, *refused});
    }
    for (const Case& c : cases) {
        const ScopedEnvironment variable("QUILLMAR_SETTINGS", c.path);
        // The first round names the path by the option, the second passes an empty option so that
        // the variable has to supply it. Locate must return the path even though it cannot be
        // read; the error comes from Load.
        for (const std::string& option : {c.path, std::string()}) {
            const std::string located = Settings::Locate(option);
            EXPECT_EQ(located, c.path) << (option.empty() ? "variable " : "option ") << c.path;
            try {
                Settings::Load(located);
                ADD_FAILURE() << "read " << located;
            } catch (const SettingsError& error) {
                const std::string message = error.what();
                EXPECT_NE(message.find(c.path), std::string::npos) << message;
                EXPECT_NE(message.find(c.reason), std::string::npos) << message;
            }
        }
    }
}

// Check reads every key as Load does, but goes on past a malformed one: each key comes out
// set, missing (absent or empty) or malformed with what it must be, and never with its value.
TEST(SettingsTest, CheckSaysOfEachKeyWhetherItIsSetMissingOrMalformed) {
    TempDir dir;
    const std::string path = dir.File("mixed.ini");
    WriteText(path,
              "[Image]\nAesKey=000102030405060708090a0b0c0d0e0f\nTripleDesKey=\n"
              "[Protocol]\nWireMask=secret-but-wrong\nHidProtocolWord=-1\n"
              "[Online]\nMakerWebAddress=www.example.com\n"
              "[Station]\nApprovedSha256=" +
                  std::string(64, 'F') + ",, " + std::string(64, '0') + "\n");
    using State = SettingsKeyCheck::State;
    const std::map<std::string, State> expected = {
        {"AesKey", State::Set},
        {"TripleDesKey", State::Missing},
        {"WireMask", State::Malformed},
        {"HidProtocolWord", State::Malformed},
        {"PrimaryCatalogueUrl", State::Missing},
        {"SecondaryCatalogueUrl", State::Missing},
        {"MakerWebAddress", State::Set},
        {"ReleaseNotesUrl", State::Missing},
        {"ApprovedSha256", State::Set},
    };
    const std::vector<SettingsKeyCheck> checks = Settings::Check(path);
    ASSERT_EQ(checks.size(), Settings::Keys().size());
    for (const SettingsKeyCheck& check : checks) {
        EXPECT_EQ(check.state, expected.at(check.key.name)) << check.key.name;
        EXPECT_EQ(check.problem.empty(), check.state != State::Malformed) << check.key.name;
        EXPECT_EQ(check.problem.find("secret"), std::string::npos) << check.problem;
        EXPECT_NE(*check.key.neededFor, '\0') << check.key.name;
    }
    // Load stops at the first of them, naming file, section and key.
    try {
        Settings::Load(path);
        ADD_FAILURE() << "a malformed WireMask was taken";
    } catch (const SettingsError& error) {
        EXPECT_EQ(std::string(error.what()), path + ": [Protocol] WireMask: must be 32 hex digits");
    }
    EXPECT_THROW(Settings::Check(dir.File("missing.ini")), SettingsError);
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
    // The key that is set must not be named, so the message lists just what is still to be filled
    // in.
    EXPECT_EQ(message.find("TripleDesKey"), std::string::npos);
    EXPECT_NE(message.find(path), std::string::npos);
}

TEST(SettingsTest, DemoSettingsHoldEveryKey) {
    const std::string path = Settings::DemoSettingsPath();
    ASSERT_FALSE(path.empty());
    const Settings settings = Settings::Load(path);
    EXPECT_TRUE(settings.MissingImageKeysMessage().empty());
    EXPECT_TRUE(settings.wireMask);
    EXPECT_TRUE(settings.hidProtocolWord);
}

}  // namespace
}  // namespace quillmar
