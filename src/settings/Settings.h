#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "settings/CipherKeys.h"

namespace quillmar {

// A settings file that exists but holds a value the tool cannot use. The text names the file,
// the section and the key.
class SettingsError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One key of the settings file.
struct SettingsKey {
    const char* section;
    const char* name;
    const char* neededFor;  // what fails without it: "writing a charger"
};

// What a settings file holds under one key, never the value itself.
struct SettingsKeyCheck {
    enum class State { Set, Missing, Malformed };
    SettingsKey key;
    State state = State::Missing;  // Missing: absent, or present with an empty value
    std::string problem;           // for Malformed: what the value must be
};

// Where the settings a program runs with come from.
enum class SettingsSource {
    Option,       // named with --settings FILE
    Environment,  // named by $QUILLMAR_SETTINGS
    Demo,         // the demo settings of --simulate
    Found,        // the first of the usual places that holds one
    None,         // no file: every key is missing
};

// What a program's start did about the user's settings file, said to the user once.
struct FirstStart {
    std::string created;  // the file made at this start; empty when none was made
    std::string failure;  // why the file due could not be made; empty otherwise

    // "Created the settings file FILE: ..." or "Cannot create the settings file FILE: ...";
    // empty when there is nothing to say.
    std::string Notice() const;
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
    // The SHA-256s (lower-case hex) of the images a station may write; empty: any image.
    std::vector<std::string> approvedSha256;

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

    // The file a program reads: the one Locate(explicitPath) finds, or with `simulate` and
    // no explicit path the demo settings; empty when there is none. Throws SettingsError when
    // the demo settings are missing.
    static std::string FileFor(const std::string& explicitPath, bool simulate);

    // What a program runs with: FileFor's file, or defaults when there is none. Throws
    // SettingsError.
    static Settings ForProgram(const std::string& explicitPath, bool simulate);

    // FileFor at the start of a program (the window, the command line): when no file is named
    // and none of the usual places holds one, and not with `simulate`, it first makes the
    // user's settings file from the built-in example (every key there, each value empty) and
    // names that. `firstStart` says what was made, or why nothing could be; a file that
    // cannot be made leaves the program without one, on defaults.
    static std::string StartFile(const std::string& explicitPath, bool simulate,
                                 FirstStart& firstStart);
    // ForProgram with StartFile's file.
    static Settings ForStart(const std::string& explicitPath, bool simulate,
                             FirstStart& firstStart);

    // Where the file ForProgram(explicitPath, simulate) reads comes from.
    static SettingsSource SourceOf(const std::string& explicitPath, bool simulate);

    // Every key the program reads, in the order of the example.
    static std::vector<SettingsKey> Keys();

    // Each key of the file at `path` as Load reads it, a malformed one with what is wrong,
    // in the order of Keys(). Throws SettingsError, naming the file, when the file cannot be
    // read.
    static std::vector<SettingsKeyCheck> Check(const std::string& path);

    // Where a user puts a settings file of their own, for messages that ask them to.
    static std::string UserSettingsPath();

    // A message naming the missing keys of the image forms `forms` covers and the file to
    // edit; empty when those keys are configured.
    std::string MissingImageKeysMessage(AcceptedForms forms = AcceptedForms::Both) const;

    // A message naming the missing catalogue addresses and the file to edit; empty when at
    // least one catalogue address is configured.
    std::string MissingCatalogueMessage() const;

    // What the window says over itself as it opens: what the start did about the settings
    // file, then the image keys that are missing; empty when both are.
    std::string StartupMessage(const FirstStart& firstStart) const;
};

}  // namespace quillmar
