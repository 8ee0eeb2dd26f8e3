#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

#include "settings/CipherKeys.h"

namespace quillmar {

// A settings file that exists but holds a value the tool cannot use. The text names the file,
// the section and the key.
class SettingsError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Everything the maker's devices and servers need that is not compiled into the program.
// Each item is optional: a missing one makes only the feature that needs it fail.
struct Settings {
    std::string path;  // the file read; empty when none was found

    ImageKeys keys;
    std::optional<std::array<std::uint8_t, 16>> wireMask;
    std::optional<std::uint32_t> hidProtocolWord;

    std::string primaryCatalogueUrl;
    std::string secondaryCatalogueUrl;
    std::string makerWebAddress;
    std::string releaseNotesUrl;

    // A settings file larger than this is not one.
    static constexpr std::size_t kMaxFileSize = 1024 * 1024;

    // Reads one file. Throws SettingsError, naming the file, when it is not a regular file of
    // at most kMaxFileSize bytes, cannot be read, or holds a malformed value.
    static Settings Load(const std::string& path);

    // The file to read: `explicitPath` when given, else $QUILLMAR_SETTINGS when set, whether
    // or not that file exists (Load then says what is wrong with it), else the first existing
    // one of the system's usual places: $XDG_CONFIG_HOME/quillmar/quillmar.ini (or
    // ~/.config/...) and /etc/quillmar/quillmar.ini on Linux, %APPDATA%\Quillmar\quillmar.ini
    // and quillmar.ini beside the program on Windows. Empty when none of them exists.
    static std::string Locate(const std::string& explicitPath);

    // The settings shipped for the simulated devices; empty when they cannot be found.
    static std::string DemoSettingsPath();

    // What a program runs with: the file Locate(explicitPath) finds, or with `simulate` and no
    // explicit path the demo settings; defaults when there is no file. Throws SettingsError.
    static Settings ForProgram(const std::string& explicitPath, bool simulate);

    // Where a user puts a settings file of their own, for messages that ask them to.
    static std::string UserSettingsPath();

    // A message naming the missing keys of the image forms `forms` covers and the file to
    // edit; empty when those keys are configured.
    std::string MissingImageKeysMessage(AcceptedForms forms = AcceptedForms::Both) const;

    // A message naming the missing catalogue addresses and the file to edit; empty when at
    // least one catalogue address is configured.
    std::string MissingCatalogueMessage() const;
};

}  // namespace quillmar
