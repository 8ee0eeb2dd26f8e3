/*
 * Checks that the two required protocol settings throw ProtocolSettingsMissing while unset and
 * come back unchanged once set.
 */
#include <gtest/gtest.h>

#include "upgrade/ProtocolSettings.h"

namespace quillmar {
namespace {

TEST(ProtocolSettingsTest, MissingValuesNameTheKeyAndTheFile) {
    Settings settings;
    settings.path = "/etc/quillmar/quillmar.ini";
    // Caught by hand because the message text is examined too; FAIL is reached only if nothing was
    // thrown.
    try {
        RequireWireMask(settings);
        FAIL() << "no failure for a missing WireMask";
    } catch (const ProtocolSettingsMissing& error) {
        EXPECT_NE(std::string(error.what()).find("WireMask"), std::string::npos);
        EXPECT_NE(std::string(error.what()).find(settings.path), std::string::npos);
    }
    EXPECT_THROW(RequireHidProtocolWord(settings), ProtocolSettingsMissing);

    // The same object is reused, so setting the values is all that ends the failures.
    settings.wireMask = WireMask{1};
    settings.hidProtocolWord = 0x1234;
    EXPECT_EQ(RequireWireMask(settings)[0], 1);
    EXPECT_EQ(RequireHidProtocolWord(settings), 0x1234u);
}

}  // namespace
}  // namespace quillmar
