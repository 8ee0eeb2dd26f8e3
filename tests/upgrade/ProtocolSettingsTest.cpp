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

// The constant a run is refused for, by the device it goes to and whether its image passes its
// body through: a missing one is named before anything is sent, and one the run never asks for
// does not refuse it.
TEST(ProtocolSettingsTest, ARunIsRefusedOnlyForWhatItAsksFor) {
    const struct {
        const char* name;
        bool hid;
        std::uint8_t passThrough;
        bool haveMask;
        bool haveWord;
        const char* missing;  // the key the refusal names; nullptr: no refusal
    } cases[] = {
        {"ESC without the mask", false, 0, false, true, "WireMask"},
        {"ESC without the word", false, 0, true, false, nullptr},
        {"ESC, pass-through image, without the mask", false, 1, false, true, "WireMask"},
        {"charger without the word", true, 0, true, false, "HidProtocolWord"},
        {"charger without the mask", true, 0, false, true, "WireMask"},
        {"charger, pass-through image, without the mask", true, 1, false, true, nullptr},
        {"charger, pass-through image, without the word", true, 1, true, false, "HidProtocolWord"},
        {"charger with both", true, 0, true, true, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Settings settings;
        settings.path = "/etc/quillmar/quillmar.ini";
        if (c.haveMask) {
            settings.wireMask = WireMask{1};
        }
        if (c.haveWord) {
            settings.hidProtocolWord = 0x1234;
        }
        std::string refusal;
        try {
            RequireRunSettings(settings, c.hid, c.passThrough);
        } catch (const ProtocolSettingsMissing& error) {
            refusal = error.what();
        }
        if (c.missing == nullptr) {
            EXPECT_EQ(refusal, "");
        } else {
            EXPECT_TRUE(refusal.starts_with(std::string(c.missing) + " not configured")) << refusal;
        }
    }
}

}  // namespace
}  // namespace quillmar
