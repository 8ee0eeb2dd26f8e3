#include "support/SystemFiles.h"

#include <windows.h>

#include "platform/windows/WindowsText.h"

namespace quillmar::testing {

std::vector<std::string> NonRegularFiles(const TempDir& dir) {
    // The reserved name NUL is tried both bare and with a folder in front of it.
    return {"NUL", "CON", "COM1", dir.File("NUL")};
}

std::string MissingFileReason() {
    return SystemErrorText(ERROR_FILE_NOT_FOUND);
}

std::string FolderReason() {
    return "it is a folder";
}

std::optional<std::string> MakeUnreadable(const std::string&) {
    // Access rights on Windows are lists per user, which Wine does not enforce: the case is
    // left to Linux.
    return std::nullopt;
}

ScopedEnvironment::ScopedEnvironment(std::string name, const std::optional<std::string>& value)
    : name_(std::move(name)) {
    const std::wstring wideName = Widen(name_);
    // 32767 characters is the system's limit for a variable, so one call is enough.
    std::wstring previous(32767, L'\0');
    const DWORD length = ::GetEnvironmentVariableW(wideName.c_str(), previous.data(),
                                                   static_cast<DWORD>(previous.size()));
    // On success the length leaves out the terminating null, so the string is cut to exactly the
    // value. A length not below the buffer's size would mean that the value did not fit.
    if (length > 0 && length < previous.size()) {
        previous.resize(length);
        previous_ = Narrow(previous);
    }
    ::SetEnvironmentVariableW(wideName.c_str(), value ? Widen(*value).c_str() : nullptr);
}

ScopedEnvironment::~ScopedEnvironment() {
    ::SetEnvironmentVariableW(Widen(name_).c_str(),
                              previous_ ? Widen(*previous_).c_str() : nullptr);
}

ScopedUserSettings::ScopedUserSettings(const TempDir& dir)
    : file_(dir.File("appdata") + "\\Quillmar\\quillmar.ini"),
      variable_("APPDATA", dir.File("appdata")) {}

namespace {

// Every test program runs with a per-user settings place of its own, empty at its start and
// removed at its end: no test meets the user's own settings file, and a program started
// without one makes it here. A test that looks at that place points it elsewhere itself.
const TempDir ownSettingsFolder;
const ScopedUserSettings ownUserSettings(ownSettingsFolder);

}  // namespace

}  // namespace quillmar::testing
