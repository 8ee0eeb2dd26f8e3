/*
 * Works out where settings files are expected, from environment variables and the program's own
 * location. The paths are only composed; nothing here checks that the files exist.
 */
#include "platform/SettingsLocations.h"

#include <cstdlib>
#include <filesystem>

namespace quillmar {
namespace {

// An unset variable and an empty one look the same to the callers.
std::string EnvironmentValue(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

}  // namespace

std::string SettingsFileFromEnvironment() {
    return EnvironmentValue("QUILLMAR_SETTINGS");
}

std::string UserSettingsFile() {
    std::string base = EnvironmentValue("XDG_CONFIG_HOME");
    // With HOME=/home/user the result is /home/user/.config/quillmar/quillmar.ini; without HOME it
    // is relative to the working directory.
    if (base.empty()) {
        const std::string home = EnvironmentValue("HOME");
        base = home.empty() ? std::string(".config") : home + "/.config";
    }
    return base + "/quillmar/quillmar.ini";
}

std::vector<std::string> DefaultSettingsFiles() {
    return {UserSettingsFile(), "/etc/quillmar/quillmar.ini"};
}

std::string InstalledDemoSettingsFile() {
    std::error_code ignored;
    const std::filesystem::path executable =
        std::filesystem::read_symlink("/proc/self/exe", ignored);
    if (executable.empty()) {
        return {};
    }
    // /opt/app/bin/quillmar leads to /opt/app/share/quillmar/quillmar-demo.ini.
    return (executable.parent_path().parent_path() / "share/quillmar/quillmar-demo.ini").string();
}

}  // namespace quillmar
