#include "upgrade/ProtocolSettings.h"

#include <string>

namespace quillmar {
namespace {

[[noreturn]] void ThrowMissing(const Settings& settings, const char* key) {
    const std::string file = settings.path.empty() ? Settings::UserSettingsPath() : settings.path;
    throw ProtocolSettingsMissing(std::string(key) + " not configured (section [Protocol]): edit " +
                                  file);
}

}  // namespace

const WireMask& RequireWireMask(const Settings& settings) {
    if (!settings.wireMask) {
        ThrowMissing(settings, "WireMask");
    }
    return *settings.wireMask;
}

std::uint32_t RequireHidProtocolWord(const Settings& settings) {
    if (!settings.hidProtocolWord) {
        ThrowMissing(settings, "HidProtocolWord");
    }
    return *settings.hidProtocolWord;
}

void RequireRunSettings(const Settings& settings, bool hid, std::uint8_t passThroughByte) {
    if (hid) {
        RequireHidProtocolWord(settings);
    }
    if (!hid || passThroughByte == 0) {
        RequireWireMask(settings);
    }
}

}  // namespace quillmar
