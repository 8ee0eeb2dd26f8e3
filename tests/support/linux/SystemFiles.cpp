#include "support/SystemFiles.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace quillmar::testing {

std::vector<std::string> NonRegularFiles(const TempDir& dir) {
    const std::string fifo = dir.File("fifo");
    // Without the FIFO the list still holds /dev/zero, so the caller has a case to try.
    if (::mkfifo(fifo.c_str(), 0600) != 0) {
        return {"/dev/zero"};
    }
    return {fifo, "/dev/zero"};
}

std::string MissingFileReason() {
    return std::strerror(ENOENT);
}

std::string FolderReason() {
    return std::strerror(EISDIR);
}

std::optional<std::string> MakeUnreadable(const std::string& path) {
    // The mode is cleared before the user is checked, so the file ends at mode 0 for the superuser
    // too.
    if (::chmod(path.c_str(), 0) != 0 || ::geteuid() == 0) {
        return std::nullopt;
    }
    return std::strerror(EACCES);
}

ScopedEnvironment::ScopedEnvironment(std::string name, const std::optional<std::string>& value)
    : name_(std::move(name)) {
    if (const char* previous = std::getenv(name_.c_str())) {
        // Copied at once, because a later setenv() may invalidate the pointer from getenv().
        previous_ = previous;
    }
    if (value) {
        ::setenv(name_.c_str(), value->c_str(), 1);
    } else {
        ::unsetenv(name_.c_str());
    }
}

ScopedEnvironment::~ScopedEnvironment() {
    if (previous_) {
        ::setenv(name_.c_str(), previous_->c_str(), 1);
    } else {
        ::unsetenv(name_.c_str());
    }
}

ScopedUserSettings::ScopedUserSettings(const TempDir& dir)
    : file_(dir.File("xdg") + "/quillmar/quillmar.ini"),
      variable_("XDG_CONFIG_HOME", dir.File("xdg")) {}

namespace {

// Every test program runs with a per-user settings place of its own, empty at its start and
// removed at its end: no test meets the user's own settings file, and a program started
// without one makes it here. A test that looks at that place points it elsewhere itself.
const TempDir ownSettingsFolder;
const ScopedUserSettings ownUserSettings(ownSettingsFolder);

}  // namespace

}  // namespace quillmar::testing
