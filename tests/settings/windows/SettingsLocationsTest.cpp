/*
 * Checks the order in which Settings::Locate picks a path on Windows, and that a non-ASCII file
 * name gets through to Load. The order test creates its files from the lowest rank upwards, so
 * each new file must take over from the one before.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <fstream>

#include "platform/PathText.h"
#include "platform/windows/WindowsText.h"
#include "settings/Settings.h"
#include "support/SystemFiles.h"
#include "support/TestFiles.h"

namespace quillmar {
namespace {

using testing::ScopedEnvironment;
using testing::ScopedUserSettings;
using testing::TempDir;

void WriteText(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(PathFromUtf8(path).parent_path());
    std::ofstream(PathFromUtf8(path), std::ios::binary) << text;
}

// A null module handle stands for the running executable, here the test program, so the file lands
// beside the tests.
std::string BesideThisProgram(const wchar_t* name) {
    wchar_t self[MAX_PATH];
    const DWORD length = ::GetModuleFileNameW(nullptr, self, MAX_PATH);
    return Narrow(
        (std::filesystem::path(std::wstring(self, length)).parent_path() / name).native());
}

// The settings file beside the program, removed again whatever the test does.
class FileBesideProgram {
public:
    FileBesideProgram() : path_(BesideThisProgram(L"quillmar.ini")) {}
    ~FileBesideProgram() {
        // The overload with an error code does not throw, which matters in a destructor, and a
        // file that was never written is no problem.
        std::error_code ignored;
        std::filesystem::remove(PathFromUtf8(path_), ignored);
    }
    FileBesideProgram(const FileBesideProgram&) = delete;
    FileBesideProgram& operator=(const FileBesideProgram&) = delete;
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

TEST(SettingsLocationsTest, OptionThenVariableThenAppDataThenBesideTheProgram) {
    TempDir dir;
    const ScopedUserSettings appData(dir);
    const FileBesideProgram beside;
    const std::string fromEnvironment = dir.File("env.ini");
    std::optional<ScopedEnvironment> variable;
    variable.emplace("QUILLMAR_SETTINGS", fromEnvironment);

    EXPECT_EQ(Settings::Locate("D:\\named\\by\\option.ini"), "D:\\named\\by\\option.ini");
    EXPECT_EQ(Settings::Locate(""), fromEnvironment) << "named, so taken even when missing";
    variable.emplace("QUILLMAR_SETTINGS", "");  // set but empty is not set
    // No named path and no file in either place gives an empty string, not an error.
    EXPECT_EQ(Settings::Locate(""), "");
    WriteText(beside.Path(), "");
    EXPECT_EQ(Settings::Locate(""), beside.Path());
    WriteText(appData.File(), "");
    EXPECT_EQ(Settings::Locate(""), appData.File());
    EXPECT_EQ(Settings::UserSettingsPath(), appData.File());
    EXPECT_NE(appData.File().find("\\Quillmar\\quillmar.ini"), std::string::npos);
}

// Names outside the system's code page survive the way from the variable to the file.
TEST(SettingsLocationsTest, NonAsciiNamesAreRead) {
    TempDir dir;
    // The literal is split after \xBC because a hex escape takes in every hex digit that follows,
    // and the "c" of "cklicht" is one. Joined up, the escape would be too large for a char.
    const std::string path = dir.File(
        "R\xC3\xBC"
        "cklicht \xE2\x9C\x93 \xE6\xB5\x8B.ini");
    WriteText(path, "[Protocol]\nHidProtocolWord=42\n");
    const ScopedEnvironment variable("QUILLMAR_SETTINGS", path);
    const std::string located = Settings::Locate("");
    EXPECT_EQ(located, path);
    EXPECT_EQ(Settings::Load(located).hidProtocolWord, 42u);
}

}  // namespace
}  // namespace quillmar
