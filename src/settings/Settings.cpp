#include "settings/Settings.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <filesystem>
#include <string_view>
#include <utility>

#include "platform/NewFile.h"
#include "platform/PathText.h"
#include "platform/SettingsLocations.h"
#include "settings/ExampleSettings.h"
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

// One key: how it is read into the settings. `read` takes a value that is not empty and
// returns what is wrong with it, or nothing.
struct KeyRule {
    SettingsKey key;
    std::string (*read)(const std::string& text, Settings& settings);
};

// SHA-256s in hex, separated by commas or blanks, kept in lower case.
std::string ReadDigests(const std::string& text, std::vector<std::string>& digests) {
    digests.clear();
    std::string digest;
    const auto take = [&]() -> std::string {
        if (digest.empty()) {
            return {};
        }
        if (digest.size() != 64) {
            return "must be SHA-256s of 64 hex digits each, separated by commas or blanks; one "
                   "has " +
                   std::to_string(digest.size());
        }
        digests.push_back(std::exchange(digest, {}));
        return {};
    };
    for (const char c : text) {
        if (c == ',' || c == ' ' || c == '\t') {
            if (std::string problem = take(); !problem.empty()) {
                return problem;
            }
        } else if (HexDigitValue(c) >= 0) {
            digest += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        } else {
            return "must be SHA-256s in hex, separated by commas or blanks; it holds another "
                   "character";
        }
    }
    return take();
}

std::string Text(std::string& field, const std::string& text) {
    field = text;
    return {};
}

const KeyRule kRules[] = {
    {{"Image", "AesKey", "loading images with an AES-encrypted header"},
     [](const std::string& text, Settings& settings) -> std::string {
         settings.keys.aes = AesKey::FromHex(text);
         return settings.keys.aes ? "" : "must be 32 hex digits";
     }},
    {{"Image", "TripleDesKey", "loading images encrypted whole (triple DES), all the ESCs take"},
     [](const std::string& text, Settings& settings) -> std::string {
         settings.keys.tripleDes = TripleDesKey::FromText(text);
         return settings.keys.tripleDes ? "" : TripleDesKeyProblem(text);
     }},
    {{"Protocol", "WireMask", "writing any device"},
     [](const std::string& text, Settings& settings) -> std::string {
         settings.wireMask = ParseHex16(text);
         return settings.wireMask ? "" : "must be 32 hex digits";
     }},
    {{"Protocol", "HidProtocolWord", "writing a charger"},
     [](const std::string& text, Settings& settings) -> std::string {
         settings.hidProtocolWord = ParseProtocolWord(text);
         return settings.hidProtocolWord ? ""
                                         : "must be a 32-bit number: decimal (a leading zero "
                                           "is still decimal), or hex with 0x";
     }},
    {{"Online", "PrimaryCatalogueUrl",
      "the release catalogue (Download..., catalogue, download, the release check)"},
     [](const std::string& text, Settings& settings) {
         return Text(settings.primaryCatalogueUrl, text);
     }},
    {{"Online", "SecondaryCatalogueUrl", "the release catalogue when the primary server fails"},
     [](const std::string& text, Settings& settings) {
         return Text(settings.secondaryCatalogueUrl, text);
     }},
    {{"Online", "MakerWebAddress", "a newer release's page when the catalogue names none"},
     [](const std::string& text, Settings& settings) {
         return Text(settings.makerWebAddress, text);
     }},
    {{"Online", "ReleaseNotesUrl", "the download dialog's release notes link"},
     [](const std::string& text, Settings& settings) {
         return Text(settings.releaseNotesUrl, text);
     }},
    {{"Station", "ApprovedSha256", "a station that writes only the line's approved images"},
     [](const std::string& text, Settings& settings) -> std::string {
         return ReadDigests(text, settings.approvedSha256);
     }},
};

IniProfile ReadProfile(const std::string& path) {
    std::string error;
    std::optional<IniProfile> profile = IniProfile::Load(path, Settings::kMaxFileSize, error);
    if (!profile) {
        throw SettingsError("settings: " + error);
    }
    return std::move(*profile);
}

// Reads every key of `profile` into `settings`, calling `checked` for each with what it found.
template <typename Checked>
void ReadKeys(const IniProfile& profile, Settings& settings, Checked&& checked) {
    for (const KeyRule& rule : kRules) {
        SettingsKeyCheck check{.key = rule.key};
        const std::optional<std::string> text = profile.Find(rule.key.section, rule.key.name);
        if (text && !text->empty()) {
            check.problem = rule.read(*text, settings);
            check.state = check.problem.empty() ? SettingsKeyCheck::State::Set
                                                : SettingsKeyCheck::State::Malformed;
        }
        checked(check);
    }
}

}  // namespace

Settings Settings::Load(const std::string& path) {
    const IniProfile profile = ReadProfile(path);
    Settings settings;
    settings.path = path;
    ReadKeys(profile, settings, [&path](const SettingsKeyCheck& check) {
        if (check.state == SettingsKeyCheck::State::Malformed) {
            throw SettingsError(path + ": [" + check.key.section + "] " + check.key.name + ": " +
                                check.problem);
        }
    });
    return settings;
}

std::vector<SettingsKeyCheck> Settings::Check(const std::string& path) {
    const IniProfile profile = ReadProfile(path);
    Settings settings;
    std::vector<SettingsKeyCheck> checks;
    ReadKeys(profile, settings,
             [&checks](const SettingsKeyCheck& check) { checks.push_back(check); });
    return checks;
}

std::vector<SettingsKey> Settings::Keys() {
    std::vector<SettingsKey> keys;
    for (const KeyRule& rule : kRules) {
        keys.push_back(rule.key);
    }
    return keys;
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

SettingsSource Settings::SourceOf(const std::string& explicitPath, bool simulate) {
    if (!explicitPath.empty()) {
        return SettingsSource::Option;
    }
    if (simulate) {
        return SettingsSource::Demo;
    }
    if (!SettingsFileFromEnvironment().empty()) {
        return SettingsSource::Environment;
    }
    return Locate("").empty() ? SettingsSource::None : SettingsSource::Found;
}

std::string Settings::StartFile(const std::string& explicitPath, bool simulate,
                                FirstStart& firstStart) {
    firstStart = {};
    if (SourceOf(explicitPath, simulate) != SettingsSource::None) {
        return FileFor(explicitPath, simulate);
    }
    const std::string file = UserSettingsFile();
    if (const std::string unknown = UnknownUserSettingsPlace(); !unknown.empty()) {
        firstStart.failure = "Cannot create the settings file: " + unknown;
        return {};
    }
    if (const std::optional<std::string> failure = CreateNewFile(file, ExampleSettingsText())) {
        // Another start may have made it meanwhile; then it is read as any file found.
        if (std::string found = Locate(""); !found.empty()) {
            return found;
        }
        firstStart.failure = "Cannot create the settings file " + file + ": " + *failure;
        return {};
    }
    firstStart.created = file;
    return file;
}

Settings Settings::ForStart(const std::string& explicitPath, bool simulate,
                            FirstStart& firstStart) {
    const std::string path = StartFile(explicitPath, simulate, firstStart);
    return path.empty() ? Settings{} : Load(path);
}

std::string FirstStart::Notice() const {
    if (!created.empty()) {
        return "Created the settings file " + created +
               ": fill in the maker's keys and addresses there for real devices";
    }
    return failure;
}

std::string Settings::StartupMessage(const FirstStart& firstStart) const {
    const std::string notice = firstStart.Notice();
    const std::string missingKeys = MissingImageKeysMessage();
    if (notice.empty() || missingKeys.empty()) {
        return notice + missingKeys;
    }
    return notice + "\n\n" + missingKeys;
}

std::string Settings::FileFor(const std::string& explicitPath, bool simulate) {
    if (!simulate || !explicitPath.empty()) {
        return Locate(explicitPath);
    }
    std::string path = DemoSettingsPath();
    if (path.empty()) {
        throw SettingsError("the demo settings (quillmar-demo.ini) are not installed");
    }
    return path;
}

Settings Settings::ForProgram(const std::string& explicitPath, bool simulate) {
    const std::string path = FileFor(explicitPath, simulate);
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
