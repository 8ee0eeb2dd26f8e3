#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "settings/Settings.h"
#include "support/TestFiles.h"

namespace quillmar {
namespace {

// The example shipped with the package holds every key, commented out. With the comment marks
// of the key lines removed it must read as settings with every value set: a misspelt key or a
// value in the wrong form would leave one unset or fail.
TEST(SettingsExampleTest, EveryKeyIsThereInTheRightForm) {
    std::ifstream example(std::string(QUILLMAR_SOURCE_DIR) + "/packaging/doc/quillmar.ini.example");
    std::stringstream text;
    text << example.rdbuf();
    ASSERT_FALSE(text.str().empty());

    const Settings commented = [&] {
        testing::TempDir dir;
        const std::string path = dir.File("as-shipped.ini");
        std::ofstream(path) << text.str();
        return Settings::Load(path);
    }();
    EXPECT_FALSE(commented.keys.aes);
    EXPECT_FALSE(commented.wireMask);
    EXPECT_TRUE(commented.primaryCatalogueUrl.empty());

    testing::TempDir dir;
    const std::string path = dir.File("uncommented.ini");
    std::ofstream(path) << std::regex_replace(
        text.str(), std::regex("^;([A-Za-z]+=)", std::regex::ECMAScript | std::regex::multiline),
        "$1");
    const Settings settings = Settings::Load(path);
    EXPECT_TRUE(settings.keys.aes);
    EXPECT_TRUE(settings.keys.tripleDes);
    EXPECT_TRUE(settings.wireMask);
    EXPECT_TRUE(settings.hidProtocolWord);
    EXPECT_FALSE(settings.primaryCatalogueUrl.empty());
    EXPECT_FALSE(settings.secondaryCatalogueUrl.empty());
    EXPECT_FALSE(settings.makerWebAddress.empty());
    EXPECT_FALSE(settings.releaseNotesUrl.empty());
}

}  // namespace
}  // namespace quillmar
