#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Boxes.h"
#include "CQuillmarApp.h"
#include "platform/PathText.h"
#include "settings/ExampleSettings.h"
#include "settings/Settings.h"
#include "support/SystemFiles.h"
#include "support/TestFiles.h"

using namespace quillmar;
using namespace quillmar::win32;

namespace {

TEST(StartupTest, SecondCopyOfTheSameNameIsRefusedWithABox) {
    // The process id keeps this name apart from that of another test run going on at the same
    // time.
    const std::string name = "quillmar-startup-test-" + std::to_string(GetCurrentProcessId());
    std::vector<BoxRequest> boxes;
    const BoxAnswer previous = SetBoxAnswer([&](const BoxRequest& box) {
        boxes.push_back(box);
        return IDOK;
    });

    // Kept in a variable so that the claim is still held when the same name is claimed again
    // below.
    const auto first = CQuillmarApp::ClaimSingleInstance(name);
    EXPECT_NE(first, nullptr);
    EXPECT_TRUE(boxes.empty());
    // Another name, as a renamed copy of the executable has, is not stopped.
    EXPECT_NE(CQuillmarApp::ClaimSingleInstance(name + "-copy"), nullptr);
    EXPECT_TRUE(boxes.empty());

    EXPECT_EQ(CQuillmarApp::ClaimSingleInstance(name), nullptr);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "The program have run already!");
    EXPECT_EQ(boxes[0].caption, name);
    EXPECT_EQ(boxes[0].type, static_cast<UINT>(MB_OK));
    SetBoxAnswer(previous);
}

TEST(StartupTest, CommandLine) {
    struct Case {
        std::vector<std::string> arguments;  // after the program's name
        bool registrationOnly;
        bool simulate;
        const char* settingsFile;
    };
    // The registration words count with a slash or a dash and in either letter case, but only
    // whole: "/Registered" is none of them. The settings file may follow as the next argument or
    // after an equals sign.
    const Case cases[] = {
        {{}, false, false, ""},
        {{"/Register"}, true, false, ""},
        {{"-regserver"}, true, false, ""},
        {{"/UNREGISTER"}, true, false, ""},
        {{"-Unregserver"}, true, false, ""},
        {{"/Registered"}, false, false, ""},
        {{"--simulate"}, false, true, ""},
        {{"--settings", "C:\\Quill Mar\\q.ini", "--simulate"}, false, true, "C:\\Quill Mar\\q.ini"},
        {{"--settings=D:\\s.ini"}, false, false, "D:\\s.ini"},
        // Nothing follows: no file named.
        {{"--settings"}, false, false, ""},
        {{"unknown.bin"}, false, false, ""},
    };
    for (const Case& c : cases) {
        // The parser expects the program's name first, which the cases leave out.
        std::vector<std::string> arguments{"quillmar.exe"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        SCOPED_TRACE(c.arguments.empty() ? std::string("(none)") : c.arguments.front());
        const CQuillmarApp::Options options = CQuillmarApp::ParseCommandLine(arguments);
        EXPECT_EQ(options.registrationOnly, c.registrationOnly);
        EXPECT_EQ(options.simulate, c.simulate);
        EXPECT_EQ(options.settingsFile, c.settingsFile);
    }
}

// Without a settings file anywhere, the window makes the user's own in %APPDATA% (CR LF line
// ends, for Notepad) and its start-up box names it above the keys it lacks.
TEST(StartupTest, FirstStartMakesTheSettingsFileAndTheBoxNamesIt) {
    const quillmar::testing::TempDir dir;
    const quillmar::testing::ScopedUserSettings user(dir);
    const quillmar::testing::ScopedEnvironment variable("QUILLMAR_SETTINGS", std::nullopt);
    if (const std::string found = Settings::Locate(""); !found.empty()) {
        GTEST_SKIP() << "a settings file is found first: " << found;
    }
    std::vector<BoxRequest> boxes;
    const BoxAnswer previous = SetBoxAnswer([&](const BoxRequest& box) {
        boxes.push_back(box);
        PostMessageW(box.owner, WM_CLOSE, 0, 0);
        return IDOK;
    });
    CQuillmarApp app;
    EXPECT_EQ(app.InitInstance({"quillmar.exe"}), EXIT_SUCCESS);
    SetBoxAnswer(previous);

    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text,
              "Created the settings file " + user.File() +
                  ": fill in the maker's keys and addresses there for real devices\n\n"
                  "Image keys not configured (TripleDesKey, AesKey in section [Image]): edit " +
                  user.File());
    std::ifstream file(PathFromUtf8(user.File()), std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    EXPECT_EQ(text.str(), ExampleSettingsText());
    EXPECT_NE(text.str().find("\r\nAesKey=\r\n"), std::string::npos);
}

}  // namespace
