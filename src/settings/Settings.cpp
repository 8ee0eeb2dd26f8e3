/*
 * Finds, reads and checks the settings file, and words the messages for what is not configured.
 * ForProgram chooses a path through Locate or DemoSettingsPath and gives it to Load, which parses
 * the file with IniProfile and converts the values, throwing SettingsError at the first malformed
 * one. A missing or empty value is no error at that point: its member stays unset or empty, and
 * the message methods at the end turn missing keys or addresses into text naming the file to edit.
 */
#include "settings/Settings.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <filesystem>
#include <string_view>

#include "platform/PathText.h"
#include "platform/SettingsLocations.h"
#include "settings/IniProfile.h"
#include "settings/TextCodes.h"

#ifndef QUILLMAR_DEMO_SETTINGS_SOURCE
#define QUILLMAR_DEMO_SETTINGS_SOURCE ""
#endif

namespace quillmar {
namespace {

bool FileExists(const std::string& path) {
    // The error_code overload makes a path that cannot be examined count as absent instead of
    // throwing.
    std::error_code ignored;
    return !path.empty() && std::filesystem::is_regular_file(PathFromUtf8(path), ignored);
}

std::optional<std::array<std::uint8_t, 16>> ParseHex16(const std::string& hex) {
    if (hex.size() != 32) {
        return std::nullopt;
    }
    std::array<std::uint8_t, 16> bytes{};
    for (std::size_t i = 0; i < 16; ++i) {
        const int high = HexDigitValue(hex[2 * i]);
        const int low = HexDigitValue(hex[2 * i + 1]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        bytes[i] = static_cast<std::uint8_t>(high << 4 | low);
    }
    return bytes;
}

// Decimal digits, or hex digits after 0x. No sign, no blanks, and no octal: a leading zero is
// read as decimal, as anyone writing 0777 in a settings file would expect.
std::optional<std::uint32_t> ParseProtocolWord(std::string_view text) {
    int base = 10;
    // A bare "0x" is not stripped; it is then read as decimal and refused at the 'x'.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
    }
    // Refuses a sign or blank after the prefix, as in "0x-5". A letter in decimal text passes here
    // and fails in from_chars.
    if (text.empty() || !std::isxdigit(static_cast<unsigned char>(text.front()))) {
        return std::nullopt;
    }
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    // Stopping early is a failure too: "12ab" ends at the 'a'. 4294967295 is the largest value
    // taken; one more is reported as out of range.
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// Expects a text that FromText has refused: once its characters prove good, the length must be the
// reason. Characters are checked first because size() counts bytes, and a character beyond ASCII
// would make that count misleading.
std::string TripleDesKeyProblem(std::string_view text) {
    if (!std::all_of(text.begin(), text.end(), TripleDesKey::IsKeyCharacter)) {
        return "must be exactly 15 ASCII characters (letters, digits, punctuation or spaces); "
               "it holds another character";
    }
    return "must be exactly 15 ASCII characters, not " + std::to_string(text.size());
}

}  // namespace

Settings Settings::Load(const std::string& path) {
    std::string error;
    const std::optional<IniProfile> profile = IniProfile::Load(path, kMaxFileSize, error);
    if (!profile) {
        throw SettingsError("settings: " + error);
    }
    const auto invalid = [&path](const char* section, const char* key, const std::string& why) {
        return SettingsError(path + ": [" + section + "] " + key + ": " + why);
    };

    Settings settings;
    settings.path = path;
    // An empty value counts as not configured, here and for the three values below, so a file with
    // entries left blank still loads.
    if (const auto text = profile->Find("Image", "AesKey"); text && !text->empty()) {
        settings.keys.aes = AesKey::FromHex(*text);
        if (!settings.keys.aes) {
            throw invalid("Image", "AesKey", "must be 32 hex digits");
        }
    }
    // The value arrives trimmed, so a key that begins or ends with a space has to be quoted in the
    // file.
    if (const auto text = profile->Find("Image", "TripleDesKey"); text && !text->empty()) {
        settings.keys.tripleDes = TripleDesKey::FromText(*text);
        if (!settings.keys.tripleDes) {
            throw invalid("Image", "TripleDesKey", TripleDesKeyProblem(*text));
        }
    }
    if (const auto text = profile->Find("Protocol", "WireMask"); text && !text->empty()) {
        settings.wireMask = ParseHex16(*text);
        if (!settings.wireMask) {
            throw invalid("Protocol", "WireMask", "must be 32 hex digits");
        }
    }
    if (const auto text = profile->Find("Protocol", "HidProtocolWord"); text && !text->empty()) {
        settings.hidProtocolWord = ParseProtocolWord(*text);
        if (!settings.hidProtocolWord) {
            throw invalid("Protocol", "HidProtocolWord",
                          "must be a 32-bit number: decimal (a leading zero is still decimal), "
                          "or hex with 0x");
        }
    }
    settings.primaryCatalogueUrl = profile->GetString("Online", "PrimaryCatalogueUrl", "");
    settings.secondaryCatalogueUrl = profile->GetString("Online", "SecondaryCatalogueUrl", "");
    settings.makerWebAddress = profile->GetString("Online", "MakerWebAddress", "");
    settings.releaseNotesUrl = profile->GetString("Online", "ReleaseNotesUrl", "");
    return settings;
}

std::string Settings::UserSettingsPath() {
    return UserSettingsFile();
}

std::string Settings::Locate(const std::string& explicitPath) {
    // Named by the user: a file that is missing or cannot be read is an error when it is
    // loaded, never a reason to fall back on another file.
    if (!explicitPath.empty()) {
        return explicitPath;
    }
    if (std::string fromEnvironment = SettingsFileFromEnvironment(); !fromEnvironment.empty()) {
        return fromEnvironment;
    }
    // The first candidate that exists wins, so the order of the list is the order of precedence.
    for (const std::string& candidate : DefaultSettingsFiles()) {
        if (FileExists(candidate)) {
            return candidate;
        }
    }
    return {};
}

Settings Settings::ForProgram(const std::string& explicitPath, bool simulate) {
    std::string path = Locate(explicitPath);
    // Replaces whatever Locate found, so a simulated run ignores the user's own settings, the
    // environment variable included, unless a path is given explicitly.
    if (simulate && explicitPath.empty()) {
        path = DemoSettingsPath();
        if (path.empty()) {
            throw SettingsError("the demo settings (quillmar-demo.ini) are not installed");
        }
    }
    // The path is empty here only when Locate found nothing, since missing demo settings have
    // thrown above.
    return path.empty() ? Settings{} : Load(path);
}

std::string Settings::DemoSettingsPath() {
    // The installed copy, or the one in the source tree for a build tree.
    if (const std::string installed = InstalledDemoSettingsFile(); FileExists(installed)) {
        return installed;
    }
    const std::string source = QUILLMAR_DEMO_SETTINGS_SOURCE;
    return FileExists(source) ? source : std::string();
}

std::string Settings::MissingImageKeysMessage(AcceptedForms forms) const {
    std::string missing;
    if (!keys.tripleDes) {
        missing = "TripleDesKey";
    }
    // The AES key is asked for only when the AES-header form is accepted. With no keys set, Both
    // gives "TripleDesKey, AesKey" and WholeFileOnly just "TripleDesKey".
    if (!keys.aes && forms == AcceptedForms::Both) {
        missing += missing.empty() ? "AesKey" : ", AesKey";
    }
    if (missing.empty()) {
        return {};
    }
    // With no file loaded, the message points to the place for a user's own.
    const std::string file = path.empty() ? UserSettingsPath() : path;
    return "Image keys not configured (" + missing + " in section [Image]): edit " + file;
}

std::string Settings::MissingCatalogueMessage() const {
    // Either address alone is enough for an empty result; the message names only the primary one.
    if (!primaryCatalogueUrl.empty() || !secondaryCatalogueUrl.empty()) {
        return {};
    }
    const std::string file = path.empty() ? UserSettingsPath() : path;
    return "Catalogue address not configured (PrimaryCatalogueUrl in section [Online]): edit " +
           file;
}

}  // namespace quillmar
