#include <gtest/gtest.h>

#include <filesystem>

#include "settings/Settings.h"
#include "support/SystemFiles.h"
#include "support/TestFiles.h"

namespace quillmar {
namespace {

using testing::ScopedEnvironment;
using testing::TempDir;

// Without APPDATA there is no place for the user's file: the start says so and makes nothing,
// least of all a folder named "%APPDATA%" under the current one.
TEST(FirstStartWindowsTest, NoAppDataIsSaidAndNothingIsMade) {
    const ScopedEnvironment named("QUILLMAR_SETTINGS", std::nullopt);
    {
        const ScopedEnvironment noAppData("APPDATA", std::nullopt);
        if (!Settings::Locate("").empty()) {
            GTEST_SKIP() << "a quillmar.ini beside the program is found first";
        }
    }
    const TempDir current;
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(current.Path());
    for (const std::optional<std::string>& appData :
         {std::optional<std::string>(), std::optional<std::string>("relative")}) {
        const ScopedEnvironment variable("APPDATA", appData);
        FirstStart firstStart;
        EXPECT_EQ(Settings::ForStart("", false, firstStart).path, "");
        EXPECT_EQ(firstStart.Notice(),
                  appData ? "Cannot create the settings file: APPDATA names no full folder path"
                          : "Cannot create the settings file: APPDATA is not set");
    }
    std::filesystem::current_path(before);
    EXPECT_TRUE(std::filesystem::is_empty(current.Path()));
}

}  // namespace
}  // namespace quillmar
