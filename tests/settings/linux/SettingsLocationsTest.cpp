/*
 * Checks which settings path Settings::Locate picks: the option first, then QUILLMAR_SETTINGS,
 * then the file under XDG_CONFIG_HOME. The option's path is returned without the file existing.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "settings/Settings.h"
#include "support/SystemFiles.h"
#include "support/TestFiles.h"

namespace quillmar {
namespace {

using testing::ScopedEnvironment;
using testing::TempDir;

void WriteEmpty(const std::string& path) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream{path};
}

TEST(SettingsLocationsTest, LocatesTheFileInOrder) {
    TempDir dir;
    const std::string fromEnvironment = dir.File("env.ini");
    const std::string xdgHome = dir.File("xdg");
    const std::string fromXdg = xdgHome + "/quillmar/quillmar.ini";
    const ScopedEnvironment xdg("XDG_CONFIG_HOME", xdgHome);
    std::optional<ScopedEnvironment> variable;
    variable.emplace("QUILLMAR_SETTINGS", fromEnvironment);

    EXPECT_EQ(Settings::Locate("/named/by/option.ini"), "/named/by/option.ini");
    WriteEmpty(fromXdg);
    WriteEmpty(fromEnvironment);
    EXPECT_EQ(Settings::Locate(""), fromEnvironment);
    // Both files exist by now, so the variable alone decides. emplace destroys the previous
    // ScopedEnvironment before it makes the next one.
    variable.emplace("QUILLMAR_SETTINGS", std::nullopt);
    EXPECT_EQ(Settings::Locate(""), fromXdg);
    variable.emplace("QUILLMAR_SETTINGS", "");  // set but empty is not set
    EXPECT_EQ(Settings::Locate(""), fromXdg);
}

}  // namespace
}  // namespace quillmar
